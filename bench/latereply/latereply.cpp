// Late replies against the simulator: a client alternates the enquiries 01M101 (reply "a...") and
// 01M100 (reply "b...") with Receive(Tout 100) while the instrument answers a fixed time late, and
// counts each exchange as right, wrong (er_NONE with the other enquiry's reply, or with a reply
// sooner than the instrument answers, so not this enquiry's), timed out or other. A mix changes the
// lateness and the faults at random once a second.
//
// Usage: bench_latereply [--seconds S] [--wire-time] [--tcp] [--mix] [LATE_MS...]
//        (default 101 150; --tcp: over the socket transport to the simulator's TCP port)

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <buslink/clsZelbusControl.h>
#include <cstdio>

using namespace buslink;

namespace {

constexpr int ReadTimeoutMs = 100;

struct Counts
{
    int exchanges = 0;
    int right = 0;
    int wrong = 0;
    int otherEnquirys = 0; // of the wrong ones: the other enquiry's reply
    int timedOut = 0;
    int other = 0;
    qint64 ms = 0;
    QMap<int, int> wrongAt; // in the mix: wrong answers by the lateness then in force
};

class Simulator
{
public:
    bool start(const QTemporaryDir &dir, int lateMs, bool wireTime, bool tcp)
    {
        m_socket = dir.filePath(QStringLiteral("sim.ctl"));
        QStringList args{QStringLiteral("--port"),
                         QStringLiteral("1"),
                         QStringLiteral("--ports-dir"),
                         dir.filePath(QStringLiteral("ports")),
                         QStringLiteral("--latency"),
                         QString::number(lateMs),
                         QStringLiteral("--control-socket"),
                         m_socket};
        if (wireTime) args << QStringLiteral("--wire-time");
        if (tcp) args << QStringLiteral("--tcp") << QStringLiteral("0");
        m_process.setStandardErrorFile(dir.filePath(QStringLiteral("sim.log")));
        m_process.start(QStringLiteral(TQV318_SIM_BINARY), args);
        QByteArray out;
        const QDeadlineTimer deadline(10000);
        const QByteArray ready = tcp ? "tcp 127.0.0.1:" : "COM1 -> ";
        while (!out.contains(ready) || !out.endsWith('\n')) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        if (tcp) tcpPort = int16_t(out.mid(out.indexOf(ready) + ready.size()).trimmed().toInt());
        return true;
    }
    int16_t tcpPort = 0; // the simulator's, with --tcp
    void control(const QByteArray &command)
    {
        QLocalSocket s;
        s.connectToServer(m_socket);
        if (!s.waitForConnected(2000)) return;
        s.write(command + '\n');
        s.waitForBytesWritten(2000);
        s.waitForReadyRead(2000);
    }
    ~Simulator()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QString m_socket;
};

// Once a second the mix picks how late the instrument answers and, now and then, a fault; it
// returns the lateness.
int mixStep(Simulator &sim, QRandomGenerator &random)
{
    static const int lateness[] = {0, 0, 20, 60, 95, 101, 110, 150, 250};
    const int late = lateness[random.bounded(int(std::size(lateness)))];
    sim.control("slow " + QByteArray::number(late));
    switch (random.bounded(6)) {
    case 0:
        sim.control("garbage 4");
        break;
    case 1:
        sim.control("bad-cc-next");
        break;
    default:
        break;
    }
    return late;
}

Counts run(Simulator &sim, int seconds, bool mix, int fixedLate)
{
    clsZelbusControl bus;
    if (sim.tcpPort != 0) {
        bus.setRemoteHost(QStringLiteral("127.0.0.1"));
        bus.setRemotePort(sim.tcpPort);
        bus.setCommPort(Winsock);
    } else {
        bus.setCommPort(com_1);
    }
    bus.setPortOpen(true);
    Counts c;
    if (!bus.PortOpen()) return c;
    QRandomGenerator random(318);
    QElapsedTimer clock;
    clock.start();
    qint64 nextMix = 0;
    int late = fixedLate;
    for (bool display = false; clock.elapsed() < seconds * 1000; display = !display) {
        if (mix && clock.elapsed() >= nextMix) {
            late = mixStep(sim, random);
            nextMix += 1000;
        }
        QElapsedTimer exchange;
        exchange.start();
        bus.Send(display ? "01M100" : "01M101", zb_ENQUIRY);
        const QByteArray reply = bus.Receive(std::nullopt, std::nullopt, ReadTimeoutMs);
        ++c.exchanges;
        switch (bus.LastError()) {
        case er_NONE:
            if (reply.startsWith(display ? 'b' : 'a') && exchange.elapsed() >= late)
                ++c.right;
            else {
                c.otherEnquirys += !reply.startsWith(display ? 'b' : 'a');
                ++c.wrong;
                if (mix) ++c.wrongAt[late];
            }
            break;
        case er_TIMEOUT:
            ++c.timedOut;
            break;
        default:
            ++c.other;
            break;
        }
    }
    c.ms = clock.elapsed();
    bus.setPortOpen(false);
    return c;
}

void print(const char *what, const Counts &c)
{
    std::printf("%-22s %6d exchanges in %5.1f s: %6d right, %4d WRONG (%d the other enquiry's "
                "reply), %5d timed out, %4d other\n",
                what, c.exchanges, double(c.ms) / 1000.0, c.right, c.wrong, c.otherEnquirys,
                c.timedOut, c.other);
    for (auto i = c.wrongAt.cbegin(); i != c.wrongAt.cend(); ++i)
        std::printf("    %4d wrong while the instrument answered %d ms late\n", i.value(), i.key());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    bool wireTime = false;
    bool mix = false;
    bool tcp = false;
    QList<int> late;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--wire-time"))
            wireTime = true;
        else if (args[i] == QLatin1String("--tcp"))
            tcp = true;
        else if (args[i] == QLatin1String("--mix"))
            mix = true;
        else
            late << args[i].toInt();
    }
    if (late.isEmpty() && !mix) late = {101, 150};

    std::printf("Receive(Tout %d) after each enquiry, %s%s, %d s per run\n", ReadTimeoutMs,
                tcp ? "over TCP" : "9600,N,8,1", wireTime ? " at wire time" : "", seconds);
    const auto once = [&](int lateMs, bool mixed, const char *label) {
        QTemporaryDir dir;
        qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(dir.filePath(QStringLiteral("ports"))));
        Simulator sim;
        if (!sim.start(dir, lateMs, wireTime, tcp)) {
            std::fprintf(stderr, "bench_latereply: the simulator did not start\n");
            return false;
        }
        print(label, run(sim, seconds, mixed, lateMs));
        return true;
    };
    for (const int ms : late) {
        const QByteArray label = "answers " + QByteArray::number(ms) + " ms late";
        if (!once(ms, false, label.constData())) return 1;
    }
    if (mix && !once(0, true, "fault mix")) return 1;
    return 0;
}
