// bench_terminal: the flash update terminal against tqv318-sim in its loader, reached as a user
// reaches it: the panel times out, the probe finds the loader and opens the terminal.
//
//  1. Upload: a firmware file of N lines of 200 characters at 115200 baud with --wire-time, its
//     time beside the line's own time for the same characters (each line, its carriage return
//     and the "." that answers it).
//  2. Flood: the loader sends trace text without end, at the line's speed (--wire-time) and as
//     fast as the pseudo-terminal takes it; the CPU time this process uses, the largest backlog
//     and the longest gap between the ticks of a 5 ms timer (how long the window was deaf).
//
// It prints its figures and asserts none of them.
// Usage: bench_terminal [--quick | --smoke] [--lines N] [--flood-seconds S]
//   --smoke  every measurement once over, as the test suite runs it: 20 lines, floods of 0.5 s

#include "PanelProgram.h"
#include "MyButton.h"
#include "SharedValues.h"
#include "Workspace.h"
#include "frmTerminal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <ctime>
#include <functional>

using remotepanel::Form1;
using remotepanel::frmTerminal;

namespace {

QTextStream out(stdout);

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Sim
{
public:
    bool start(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("tqv318.*.debug=false;tqv318.sim.wire.info=false"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(TQV318_SIM_BINARY),
                        QStringList{QStringLiteral("--loader")} + arguments);
        if (!m_process.waitForStarted(10000)) return false;
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000)) return false;
        return m_process.readLine().startsWith("tqv318-sim: ");
    }
    void control(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
    }
    ~Sim()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

private:
    QProcess m_process;
};

// Runs `step` every 5 ms in whatever loop is running (the probe's, the terminal's waits) until
// it says it is done.
void runSteps(const std::function<bool()> &step)
{
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (step()) {
            timer.stop();
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
}

frmTerminal *terminalIn(Form1 &form)
{
    auto *t = form.findChild<frmTerminal *>();
    return t && t->isVisible() && t->statusText(3).startsWith(QStringLiteral(" Com1:115200"))
               ? t
               : nullptr;
}

// Answers the terminal's file dialog with `path`.
struct FileAnswer
{
    explicit FileAnswer(const QString &path)
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this, path] {
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                d->selectFile(path);
                answered.start();
                QMetaObject::invokeMethod(d, "accept");
            }
        });
        timer.start();
    }
    QTimer timer;
    QElapsedTimer answered;
};

struct FloodFigures
{
    double cpuShare = 0;
    qint64 longestGapMs = 0;
    qsizetype largestBacklog = 0;
};

void upload(Form1 &form, frmTerminal *t, const benchpanel::Workspace &ws, int lines)
{
    const QString path = ws.file(QStringLiteral("firmware.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        const QByteArray digits = "0123456789ABCDEF";
        for (int i = 0; i < lines; ++i) {
            QByteArray line = "S3" + QByteArray::number(i, 16).rightJustified(8, '0');
            while (line.size() < 200)
                line += digits.at((line.size() * 7 + i) % 16);
            f.write(line + "\r\n");
        }
    }
    FileAnswer answer(path);
    const double cpu0 = cpuSeconds();
    t->cmdSend()->click(); // returns when the transfer has ended
    const double seconds = double(answer.answered.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    // 8N1: ten bits a character; each line is 200 characters, a carriage return and a ".".
    const double lineSeconds = double(lines) * (200 + 1 + 1) * 10.0 / 115200.0;
    out << "upload of " << lines << " lines of 200 characters at 115200 baud (wire time)\n"
        << QStringLiteral("  upload time      %1 s\n").arg(seconds, 0, 'f', 3)
        << QStringLiteral("  line's own time  %1 s\n").arg(lineSeconds, 0, 'f', 3)
        << QStringLiteral("  rate             %1 % of the line's\n")
               .arg(100.0 * lineSeconds / seconds, 0, 'f', 1)
        << QStringLiteral("  overhead         %1 ms a line\n")
               .arg((seconds - lineSeconds) * 1000.0 / lines, 0, 'f', 3)
        << QStringLiteral("  CPU              %1 s (%2 % of one core)\n")
               .arg(cpu, 0, 'f', 3)
               .arg(100.0 * cpu / seconds, 0, 'f', 1)
        << QStringLiteral("  status bar at the end: \"%1\"\n").arg(t->statusText(2));
    out.flush();
    Q_UNUSED(form);
}

// Floods the terminal: `fillMs` to fill the buffers, then the measurement over `measureMs`.
FloodFigures flood(frmTerminal *t, Sim &sim, int fillMs, int measureMs)
{
    FloodFigures f;
    sim.control("flood");
    QElapsedTimer clock;
    clock.start();
    double cpu0 = 0;
    qint64 measureFrom = -1;
    qint64 last = 0;
    runSteps([&] {
        const qint64 now = clock.elapsed();
        if (measureFrom < 0 && now >= fillMs) {
            measureFrom = now;
            cpu0 = cpuSeconds();
        } else if (measureFrom >= 0) {
            f.longestGapMs = std::max(f.longestGapMs, now - last);
            f.largestBacklog = std::max(f.largestBacklog, t->ReceiveBacklog.size());
        }
        last = now;
        if (measureFrom >= 0 && now - measureFrom >= measureMs) {
            f.cpuShare = (cpuSeconds() - cpu0) / (double(now - measureFrom) / 1000.0);
            return true;
        }
        return false;
    });
    sim.control("flood off");
    return f;
}

// One session: the panel, the probe, the terminal; `work` runs while the terminal is open.
bool session(const QStringList &simArguments,
             const std::function<void(Form1 &, frmTerminal *, Sim &)> &work)
{
    Sim sim;
    if (!sim.start(simArguments)) {
        out << "cannot start tqv318-sim\n";
        return false;
    }
    shared() = SharedValues{};
    remotepanel::PanelProgram program;
    remotepanel::Form1 &form = program.window();
    form.Form_Load();
    bool ok = false;
    runSteps([&] {
        frmTerminal *t = terminalIn(form);
        if (!t) return false;
        // Let the mode's start and its escape sequence finish.
        if (t->sending() || !t->ReceiveBacklog.isEmpty()) return false;
        work(form, t, sim);
        t->cmdExit()->click();
        ok = true;
        return true;
    });
    runSteps([&] { return !shared().FlashTerminalActive; });
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("200 lines, 2 s floods"));
    const QCommandLineOption smoke(QStringLiteral("smoke"),
                                   QStringLiteral("every measurement once over, as the test suite "
                                                  "runs it: 20 lines, floods of 0.5 s"));
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Lines to upload"),
                                         QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption floodOption(QStringLiteral("flood-seconds"),
                                         QStringLiteral("Length of each flood measurement"),
                                         QStringLiteral("s"), QStringLiteral("5"));
    cli.addOptions({quick, smoke, linesOption, floodOption});
    cli.process(app);
    const int lines = cli.isSet(smoke)   ? 20
                      : cli.isSet(quick) ? 200
                                         : cli.value(linesOption).toInt();
    // A second to fill the buffers before a flood is measured, half of one in a smoke run.
    const int fillMs = cli.isSet(smoke) ? 500 : 1000;
    const int floodMs = cli.isSet(smoke)   ? 500
                        : cli.isSet(quick) ? 2000
                                           : cli.value(floodOption).toInt() * 1000;

    benchpanel::Workspace ws;
    if (!ws.isValid() || !ws.writePanelSettings(9600)) {
        out << "cannot set up a workspace\n";
        return 1;
    }
    out << "bench_terminal: platform " << QGuiApplication::platformName() << "\n";
    out.flush();

    const QStringList wire{QStringLiteral("--wire-time")};
    bool ok =
        session(wire, [&](Form1 &form, frmTerminal *t, Sim &) { upload(form, t, ws, lines); });
    const auto report = [&](const char *what, const FloodFigures &f) {
        out << "flooding loader, " << what << "\n"
            << QStringLiteral("  CPU              %1 % of one core\n")
                   .arg(100 * f.cpuShare, 0, 'f', 1)
            << QStringLiteral("  longest gap      %1 ms between ticks of a 5 ms timer\n")
                   .arg(f.longestGapMs)
            << QStringLiteral("  largest backlog  %1 characters waiting to be drawn\n")
                   .arg(f.largestBacklog);
        out.flush();
    };
    ok = session(wire,
                 [&](Form1 &, frmTerminal *t, Sim &sim) {
                     report("at 115200 baud (wire time)", flood(t, sim, fillMs, floodMs));
                 }) &&
         ok;
    ok = session({},
                 [&](Form1 &, frmTerminal *t, Sim &sim) {
                     report("as fast as the pseudo-terminal takes it",
                            flood(t, sim, fillMs, floodMs));
                 }) &&
         ok;
    return ok ? 0 : 1;
}
