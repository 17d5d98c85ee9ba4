// Round-trip benchmark over a pseudo-terminal whose other end answers every enquiry at once with
// one fixed reply frame. Measures transactions per second and the client thread's CPU time per
// transaction for (a) Send + Receive, (b) Send + ReceiveAsEvent in the event loop and (c) a bare
// write/poll/read loop on the raw descriptor moving the same bytes, and (e) that descriptor in the
// event loop pattern of (b); then (d) Send + Receive on one and on four threads at once, each with
// its own bus object and instrument (beside the raw loop on as many threads), and the CPU time of
// a Receive that waits 2 s for a reply that never comes (three in a row, the median shown).
//
// Usage: bench_roundtrip [--quick] [transactions]   (default 18000, split over the rounds)
//   --quick  a short run: 3 rounds, 60 transactions unless given, idle Receives of 200 ms

#include "ReplyFrame.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <buslink/clsZelbusControl.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <latch>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace buslink;

namespace {

const QByteArray Enquiry = "01M100";
const QByteArray Reply = testsupport::replyFrame("a1b\"TQV318   Ready \"c\"Test 12 of 40  \"d0e15");
const QByteArray EnquiryBlock = [] {
    QByteArray b = "\x04" + Enquiry + '\x05';
    char x = 0;
    for (qsizetype i = 1; i < b.size(); ++i)
        x ^= b[i];
    return b + x;
}();

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The instrument: a thread on the master side that answers each enquiry block as soon as its
// check character is in.
class Responder
{
public:
    explicit Responder(int master) : m_master(master), m_stop(eventfd(0, EFD_CLOEXEC))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Responder()
    {
        const uint64_t one = 1;
        (void)!write(m_stop, &one, sizeof one);
        m_thread.join();
        close(m_stop);
    }
    uint64_t answered() const { return m_answered; }

private:
    void run()
    {
        QByteArray in;
        char buf[4096];
        for (;;) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) {
                if (fds[0].revents & (POLLHUP | POLLERR))
                    usleep(1000); // no client has the slave open right now
                continue;
            }
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0) continue;
            in.append(buf, n);
            for (;;) {
                const qsizetype enq = in.indexOf('\x05');
                if (enq < 0 || enq + 1 >= in.size()) break;
                in.remove(0, enq + 2);
                (void)!write(m_master, Reply.constData(), size_t(Reply.size()));
                ++m_answered;
            }
        }
    }

    int m_master;
    int m_stop;
    std::atomic<uint64_t> m_answered{0};
    std::thread m_thread;
};

struct Figures
{
    double rate = 0;     // transactions per second
    double cpuPerTx = 0; // client thread CPU seconds per transaction
};

constexpr int Rounds = 9;

double middle(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each figure's median over the rounds, apart.
Figures median(const std::vector<Figures> &runs)
{
    std::vector<double> rates, cpus;
    for (const Figures &f : runs) {
        rates.push_back(f.rate);
        cpus.push_back(f.cpuPerTx);
    }
    return {middle(rates), middle(cpus)};
}

// A ratio taken within each round, whose phases ran back to back, and its median over the
// rounds: a change in the machine's load between rounds falls on both sides of it alike.
struct Ratio
{
    double median = 0, low = 0, high = 0;
};

Ratio pairedRatio(const std::vector<double> &top, const std::vector<double> &bottom)
{
    std::vector<double> r;
    for (size_t i = 0; i < top.size(); ++i)
        r.push_back(top[i] / bottom[i]);
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    return {middle(r), *lo, *hi};
}

std::vector<double> rates(const std::vector<Figures> &runs)
{
    std::vector<double> v;
    for (const Figures &f : runs)
        v.push_back(f.rate);
    return v;
}

std::vector<double> cpus(const std::vector<Figures> &runs)
{
    std::vector<double> v;
    for (const Figures &f : runs)
        v.push_back(f.cpuPerTx);
    return v;
}

void printRatio(const char *what, const Ratio &r)
{
    std::printf("    %-26s %.2f   (rounds %.2f to %.2f)\n", what, r.median, r.low, r.high);
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s %9.0f tx/s   %7.2f us CPU/tx\n", what, f.rate, f.cpuPerTx * 1e6);
}

// The instrument's slave side in raw mode, as the raw loops use it; a failure ends the run unless
// the caller reports it itself.
int openRaw(const QString &slave, int flags, bool fatal = true)
{
    const int fd = open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY | flags);
    if (fd < 0) {
        if (!fatal) return -1;
        std::perror("open slave");
        std::exit(1);
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// (c) the floor: the same bytes through the raw descriptor, no framing logic at all.
Figures rawLoop(const QString &slave, int count)
{
    const int fd = openRaw(slave, 0);
    char buf[256];
    auto transaction = [&] {
        if (write(fd, EnquiryBlock.constData(), size_t(EnquiryBlock.size())) < 0) std::exit(1);
        qsizetype got = 0;
        while (got < Reply.size()) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1000);
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got += n;
        }
    };
    for (int i = 0; i < 100; ++i)
        transaction();
    const double w0 = wallSeconds(), c0 = threadCpuSeconds();
    for (int i = 0; i < count; ++i)
        transaction();
    const double w = wallSeconds() - w0, c = threadCpuSeconds() - c0;
    close(fd);
    return {count / w, c / count};
}

// (a) Send + Receive.
Figures syncLoop(clsZelbusControl &bus, int count)
{
    auto transaction = [&] {
        bus.Send(Enquiry, zb_ENQUIRY);
        const QByteArray r = bus.Receive();
        if (bus.LastError() != er_NONE || r.size() != Reply.size() - 2) {
            std::fprintf(stderr, "sync read failed: error %d\n", int(bus.LastError()));
            std::exit(1);
        }
    };
    for (int i = 0; i < 100; ++i)
        transaction();
    const double w0 = wallSeconds(), c0 = threadCpuSeconds();
    for (int i = 0; i < count; ++i)
        transaction();
    const double w = wallSeconds() - w0, c = threadCpuSeconds() - c0;
    return {count / w, c / count};
}

// The event loop through 100 round trips to warm up, then through count of them, measured. Its
// handlers count round trips in done and quit the loop at target; next starts each one.
Figures timedEventRun(QCoreApplication &app, QTimer &next, int &done, int &target, int count)
{
    next.start();
    app.exec();
    done = 0;
    target = count;
    const double w0 = wallSeconds(), c0 = threadCpuSeconds();
    next.start();
    app.exec();
    return {count / (wallSeconds() - w0), (threadCpuSeconds() - c0) / count};
}

// (b) Send + ReceiveAsEvent; each event queues the next transaction, the event loop runs them.
Figures eventLoop(QCoreApplication &app, clsZelbusControl &bus, int count)
{
    int done = 0;
    int target = 100;
    bool failed = false;
    // The handler may not send (the read is still in progress): it starts the next transaction
    // from a zero timer, once the event loop has it back.
    QTimer next;
    next.setSingleShot(true);
    next.setInterval(0);
    QObject::connect(&next, &QTimer::timeout, &bus, [&] {
        bus.Send(Enquiry, zb_ENQUIRY);
        bus.ReceiveAsEvent(std::nullopt, std::nullopt, QVariant(1000));
    });
    const QMetaObject::Connection c = QObject::connect(
        &bus, &clsZelbusControl::OnReceive, &bus, [&](const QByteArray &data, erTypes &error) {
            if (error != er_NONE || data.size() != Reply.size() - 2) failed = true;
            if (++done >= target || failed)
                app.quit();
            else
                next.start();
        });
    const Figures f = timedEventRun(app, next, done, target, count);
    QObject::disconnect(c);
    if (failed) {
        std::fprintf(stderr, "event read failed: error %d\n", int(bus.LastError()));
        std::exit(1);
    }
    return f;
}

// (e) the floor of (b)'s pattern: the raw descriptor driven by the same event loop, with the
// same two zero timers per transaction (the client's next call, and the deferred start of the
// read) and a notifier for the input, but no framing logic at all.
Figures rawEventLoop(QCoreApplication &app, const QString &slave, int count)
{
    const int fd = openRaw(slave, O_NONBLOCK);
    int done = 0;
    int target = 100;
    qsizetype got = 0;
    bool reading = false;
    QTimer next, start;
    for (QTimer *z : {&next, &start}) {
        z->setSingleShot(true);
        z->setInterval(0);
    }
    QSocketNotifier input(fd, QSocketNotifier::Read);
    QObject::connect(&next, &QTimer::timeout, &app, [&] {
        if (write(fd, EnquiryBlock.constData(), size_t(EnquiryBlock.size())) < 0) std::exit(1);
        got = 0;
        start.start();
    });
    // The read ends once it has started and the whole reply is in, whichever comes last.
    const auto finish = [&] {
        if (!reading || got < Reply.size()) return;
        reading = false;
        if (++done >= target)
            app.quit();
        else
            next.start();
    };
    QObject::connect(&start, &QTimer::timeout, &app, [&] {
        reading = true;
        finish();
    });
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            got += n;
        finish();
    });
    const Figures f = timedEventRun(app, next, done, target, count);
    close(fd);
    return f;
}

// A pseudo-terminal registered as COMn in the map folder, with an instrument on its master side;
// the slave stays open for the whole run, so the master never sees a hang-up between phases.
struct Instrument
{
    int master = -1;
    int keep = -1;
    QString slave;
    std::unique_ptr<Responder> responder;

    Instrument(const QString &portsDir, int number)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::perror("pseudo-terminal");
            std::exit(1);
        }
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        slave = QString::fromLocal8Bit(ptsname(master));
        QFile::link(slave, QStringLiteral("%1/COM%2").arg(portsDir).arg(number));
        keep = open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY);
        responder = std::make_unique<Responder>(master);
    }
    ~Instrument()
    {
        responder.reset();
        close(keep);
        close(master);
    }
};

// (d) round trips on several threads at once, one link and one instrument each: the total rate,
// from the moment all threads start until the last one is done. The body sets its link up, calls
// start(), runs count transactions, calls done() before it closes its link and returns false on a
// failure.
struct Phase
{
    std::function<void()> start;
    std::function<void()> done;
};
using Body = std::function<bool(int port, int count, const Phase &phase)>;

double threadedRate(int threads, int firstPort, int count, const Body &body)
{
    std::latch ready(threads + 1);
    std::latch go(1);
    std::atomic<bool> failed{false};
    std::vector<double> ends(size_t(threads), 0.0);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(QThread::create([&, i] {
            const Phase phase{[&] {
                                  ready.count_down();
                                  go.wait();
                              },
                              [&] { ends[size_t(i)] = wallSeconds(); }};
            if (!body(firstPort + i, count, phase)) failed = true;
        }));
        workers.back()->start();
    }
    ready.arrive_and_wait();
    const double start = wallSeconds();
    go.count_down();
    for (auto &w : workers)
        w->wait();
    if (failed) {
        std::fprintf(stderr, "threaded round trips failed\n");
        std::exit(1);
    }
    return threads * count / (*std::max_element(ends.begin(), ends.end()) - start);
}

bool busBody(int port, int count, const Phase &phase)
{
    clsZelbusControl bus;
    bus.setCommPort(comTypes(port));
    bus.setPortOpen(true);
    bool ok = bus.PortOpen();
    for (int k = 0; k < 100 && ok; ++k) {
        bus.Send(Enquiry, zb_ENQUIRY);
        bus.Receive();
    }
    phase.start();
    for (int k = 0; k < count && ok; ++k) {
        bus.Send(Enquiry, zb_ENQUIRY);
        ok = bus.Receive().size() == Reply.size() - 2;
    }
    phase.done();
    bus.setPortOpen(false);
    return ok;
}

// The same bytes through the raw descriptors, for what the machine itself allows.
bool rawBody(const QString &portsDir, int port, int count, const Phase &phase)
{
    const QString slave = QFile::symLinkTarget(QStringLiteral("%1/COM%2").arg(portsDir).arg(port));
    const int fd = openRaw(slave, 0, false);
    if (fd < 0) return false;
    char buf[256];
    const auto transaction = [&] {
        if (write(fd, EnquiryBlock.constData(), size_t(EnquiryBlock.size())) < 0) return false;
        qsizetype got = 0;
        while (got < Reply.size()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) return false;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) got += n;
        }
        return true;
    };
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i)
        ok = transaction();
    phase.start();
    for (int i = 0; i < count && ok; ++i)
        ok = transaction();
    phase.done();
    close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = false;
    int count = 0;
    int rounds = Rounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            count = std::atoi(argv[i]);
    }
    if (quick) rounds = 3;
    if (count == 0) count = quick ? 60 : 18000;
    count = std::max(rounds, count);
    const int idleMs = quick ? 200 : 2000;

    QTemporaryDir ports;
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(ports.path()));
    Instrument main(ports.path(), 1);
    const QString slave = main.slave;

    std::printf("round trips over a pseudo-terminal: %d transactions each, reply frame of %lld "
                "bytes, in %d rounds (medians shown)\n",
                count, static_cast<long long>(Reply.size()), rounds);
    // The phases take turns, so that a change in the machine's load falls on all of them alike.
    clsZelbusControl bus;
    std::vector<Figures> raw, sync, events, rawEvents;
    for (int round = 0; round < rounds; ++round) {
        raw.push_back(rawLoop(slave, count / rounds));
        rawEvents.push_back(rawEventLoop(app, slave, count / rounds));
        bus.setPortOpen(true);
        if (!bus.PortOpen()) {
            std::fprintf(stderr, "cannot open COM1: %s\n", qPrintable(bus.LastErrorDescription()));
            return 1;
        }
        sync.push_back(syncLoop(bus, count / rounds));
        events.push_back(eventLoop(app, bus, count / rounds));
        bus.setPortOpen(false);
    }
    const Figures c = median(raw), a = median(sync), b = median(events), e = median(rawEvents);
    print("(c) raw write/poll/read (floor)", c);
    print("(a) Send + Receive", a);
    print("(b) Send + ReceiveAsEvent, event loop", b);
    print("(e) raw descriptor, (b)'s event loop", e);
    std::printf("per round, median over %d rounds:\n", rounds);
    printRatio("(a)/(c) rate", pairedRatio(rates(sync), rates(raw)));
    printRatio("(b)/(c) rate", pairedRatio(rates(events), rates(raw)));
    printRatio("(a)/(c) CPU per tx", pairedRatio(cpus(sync), cpus(raw)));
    printRatio("(b)/(c) CPU per tx", pairedRatio(cpus(events), cpus(raw)));
    printRatio("(e)/(c) rate", pairedRatio(rates(rawEvents), rates(raw)));
    printRatio("(e)/(c) CPU per tx", pairedRatio(cpus(rawEvents), cpus(raw)));
    printRatio("(b)/(e) rate", pairedRatio(rates(events), rates(rawEvents)));
    printRatio("(b)/(e) CPU per tx", pairedRatio(cpus(events), cpus(rawEvents)));

    // Several links in one process must not slow each other down.
    constexpr int Threads = 4;
    std::vector<std::unique_ptr<Instrument>> more;
    for (int i = 0; i < Threads; ++i)
        more.push_back(std::make_unique<Instrument>(ports.path(), 2 + i));
    const auto rawOnPort = [&](int port, int n, const Phase &phase) {
        return rawBody(ports.path(), port, n, phase);
    };
    std::vector<double> one, four, rawOne, rawFour;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(threadedRate(1, 2, count / rounds, busBody));
        four.push_back(threadedRate(Threads, 2, count / rounds, busBody));
        rawOne.push_back(threadedRate(1, 2, count / rounds, rawOnPort));
        rawFour.push_back(threadedRate(Threads, 2, count / rounds, rawOnPort));
    }
    const double r1 = middle(one), r4 = middle(four);
    const double raw1 = middle(rawOne), raw4 = middle(rawFour);
    const Ratio scale = pairedRatio(four, one), rawScale = pairedRatio(rawFour, rawOne);
    std::printf("(d) Send + Receive, 1 thread         %9.0f tx/s\n", r1);
    std::printf("(d) Send + Receive, %d threads total  %9.0f tx/s   %.2f times one thread "
                "(rounds %.2f to %.2f)\n",
                Threads, r4, scale.median, scale.low, scale.high);
    std::printf("    raw loop for comparison: 1 thread %.0f tx/s, %d threads %.0f tx/s, %.2f times "
                "(rounds %.2f to %.2f)\n",
                raw1, Threads, raw4, rawScale.median, rawScale.low, rawScale.high);

    // A Receive that waits 2 s (200 ms in a quick run) for a reply that never comes.
    bus.setPortOpen(true);
    std::vector<double> idleCpu, idleShare;
    double idleWall = 0;
    for (int i = 0; i < 3; ++i) {
        const double w0 = wallSeconds(), c0 = threadCpuSeconds();
        bus.Receive(std::nullopt, std::nullopt, QVariant(idleMs));
        const double w = wallSeconds() - w0, cpu = threadCpuSeconds() - c0;
        idleWall = w;
        idleCpu.push_back(cpu);
        idleShare.push_back(cpu / w);
    }
    std::printf("idle Receive of %.2f s (%s): %.2f ms CPU, %.3f%% of one core "
                "(each: %.2f, %.2f, %.2f ms)\n",
                idleWall, qPrintable(bus.LastErrorDescription()), middle(idleCpu) * 1e3,
                100.0 * middle(idleShare), idleCpu[0] * 1e3, idleCpu[1] * 1e3, idleCpu[2] * 1e3);
    return 0;
}
