// A service's sessions, one per port, each on a thread of its own, against real simulators on
// pseudo-terminals of one serial device map: each follows its own instrument, a silent, slow,
// unplugged or flashing one holds up only its own session, and the end closes every port.

#include "PanelSession.h"
#include "SessionHost.h"
#include "SharedValues.h"
#include "SimFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <buslink/clsZelbusControl.h>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

using remotepanel::LinkState;
using remotepanel::LinkStatus;
using remotepanel::PanelDisplay;
using remotepanel::PanelSession;
using remotepanel::SessionHost;

namespace {

constexpr int Limit = 15000;

QString firmware(int port)
{
    return QStringLiteral("%1.0%1").arg(port);
}

class Probe;

// What one session's front end saw, read by the test's thread.
struct Seen
{
    std::atomic<int> steps{0};
    std::atomic<int> state{int(LinkState::Starting)};
    std::atomic<bool> gone{false};
    // Another session's front end, told of every poll step of this one.
    std::atomic<Seen *> watcher{nullptr};

    mutable std::mutex lock;
    Probe *self = nullptr; // the front end, while it exists
    QByteArray line2;
    QThread *thread = nullptr;
    bool ownThread = false;  // the session and its bus object live on the front end's thread
    bool endedFirst = false; // at the front end's end the session had ended, its port was closed
    // For each of this session's steps that ended in a time-out: how many steps the watched
    // session completed while this one sat in that step's read wait.
    QList<int> peerStepsPerTimeout;

    QByteArray display() const
    {
        const std::lock_guard<std::mutex> l(lock);
        return line2;
    }
    QList<int> timeouts() const
    {
        const std::lock_guard<std::mutex> l(lock);
        return peerStepsPerTimeout;
    }
    LinkState linkState() const { return LinkState(state.load()); }
};

// The front end the factory makes for each session, on the session's thread.
class Probe : public QObject
{
public:
    Probe(PanelSession &session, Seen &seen) : m_session(session), m_seen(seen)
    {
        {
            const std::lock_guard<std::mutex> l(seen.lock);
            seen.self = this;
            seen.thread = QThread::currentThread();
            seen.ownThread = seen.thread != QCoreApplication::instance()->thread() &&
                             session.thread() == seen.thread &&
                             session.zelbus.thread() == seen.thread;
        }
        connect(&session, &PanelSession::pollStepDone, this, [this] { stepDone(); });
        connect(&session, &PanelSession::linkStateChanged, this,
                [this](const LinkStatus &status) { m_seen.state = int(status.state); });
        connect(&session, &PanelSession::displayChanged, this, [this](const PanelDisplay &d) {
            const std::lock_guard<std::mutex> l(m_seen.lock);
            m_seen.line2 = d.line2;
        });
    }
    ~Probe() override
    {
        const std::lock_guard<std::mutex> l(m_seen.lock);
        m_seen.self = nullptr;
        m_seen.endedFirst = m_session.hasEnded() && !m_session.zelbus.PortOpen() &&
                            QThread::currentThread() == m_seen.thread &&
                            m_seen.thread->isRunning();
        m_seen.gone = true;
    }

private:
    void stepDone()
    {
        ++m_seen.steps;
        {
            const std::lock_guard<std::mutex> l(m_seen.lock);
            if (m_session.linkStatus().state == LinkState::NoAnswer)
                m_seen.peerStepsPerTimeout << m_peerStepsInWait;
        }
        m_peerStepsInWait = 0;
        if (Seen *w = m_seen.watcher.load()) {
            const std::lock_guard<std::mutex> l(w->lock);
            if (Probe *p = w->self)
                QMetaObject::invokeMethod(p, [p] { p->peerStepped(); }, Qt::QueuedConnection);
        }
    }
    // On this session's thread: it runs events only between its steps and in a step's read
    // waits, and the bus object says which.
    void peerStepped()
    {
        if (m_session.zelbus.ReceiveInProgress()) ++m_peerStepsInWait;
    }

    PanelSession &m_session;
    Seen &m_seen;
    int m_peerStepsInWait = 0;
};

// Simulators as COM1, COM2, ... of the test's serial device map, each with its own firmware
// version on its home screen.
class Instruments
{
public:
    bool start(int count)
    {
        const QString dir = qEnvironmentVariable("BUSLINK_PORTS_DIR");
        if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
        for (int port = 1; port <= count; ++port) {
            m_sims.push_back(std::make_unique<SimProcess>(
                QStringList{QStringLiteral("--ports-dir"), dir, QStringLiteral("--port"),
                            QString::number(port), QStringLiteral("--firmware"), firmware(port)}));
            if (!m_sims.back()->start()) return false;
        }
        return true;
    }
    QString control(int port, const QString &line) { return m_sims.at(port - 1)->control(line); }

private:
    std::vector<std::unique_ptr<SimProcess>> m_sims;
};

// A host with a probe on each session.
struct Service
{
    explicit Service(const QList<int> &ports)
    {
        for (const int port : ports) {
            seen[port] = std::make_unique<Seen>();
            LinkSettings settings;
            settings.port = int16_t(port);
            host.addSession(settings);
        }
        host.setFrontEndFactory([this](PanelSession &session) {
            std::vector<std::unique_ptr<QObject>> frontEnds;
            frontEnds.push_back(
                std::make_unique<Probe>(session, *seen.at(session.linkSettings().port)));
            return frontEnds;
        });
    }
    Seen &at(int port) { return *seen.at(port); }

    std::map<int, std::unique_ptr<Seen>> seen; // outlives the host, whose threads write to it
    SessionHost host;
};

// Whether another client (a bus object of the test's own) can open the port now.
bool canOpen(int port)
{
    buslink::clsZelbusControl other;
    other.setCommPort(buslink::comTypes(port));
    other.setPortOpen(true);
    const bool open = other.PortOpen();
    other.setPortOpen(false);
    return open;
}

bool showsOwnInstrument(Service &service, int port)
{
    return service.at(port).display().contains("Fw " + firmware(port).toLatin1());
}

// Starts the host; true once every session shows its own instrument.
bool startShowingOwnInstruments(Service &service)
{
    service.host.start();
    for (const auto &[port, seen] : service.seen) {
        if (!QTest::qWaitFor([&] { return showsOwnInstrument(service, port); }, Limit)) {
            qWarning("COM%d does not show its own instrument: %s", port, seen->display().constData());
            return false;
        }
    }
    return true;
}

// The instrument on port shows another ambient temperature: true once its session does too.
bool followsAmbient(Instruments &sims, Service &service, int port, const char *celsius)
{
    return sims.control(port, QStringLiteral("ambient ") + QLatin1String(celsius))
               .startsWith(QStringLiteral("ok")) &&
           QTest::qWaitFor([&] { return service.at(port).display().contains(celsius); }, Limit);
}

} // namespace

class tst_SessionHost : public QObject
{
    Q_OBJECT
private slots:
    void eachSessionFollowsItsInstrument();
    void aSlowInstrumentDelaysOnlyItsOwnSession_data();
    void aSlowInstrumentDelaysOnlyItsOwnSession();
    void anUnplugLeavesTheOthersPolling();
    void aFlashLoaderPausesOnlyItsOwnSession();
    void oneSessionEndsAlone();
    void quitAtAnyMoment_data();
    void quitAtAnyMoment();
};

void tst_SessionHost::eachSessionFollowsItsInstrument()
{
    Instruments sims;
    QVERIFY(sims.start(3));
    Service service({1, 2, 3});
    QVERIFY(!service.host.addSession(LinkSettings{2, 1, 3, 0}));
    QCOMPARE(service.host.ports(), (QList<int>{1, 2, 3}));
    // The desktop program's shared values are no session's here, and stay as they are.
    shared() = SharedValues{};
    shared().PortNumber = 9;
    QVERIFY(startShowingOwnInstruments(service));

    std::set<QThread *> threads;
    for (int port = 1; port <= 3; ++port) {
        QVERIFY(service.at(port).ownThread);
        QTRY_COMPARE_WITH_TIMEOUT(service.at(port).linkState(), LinkState::Online, Limit);
        threads.insert(service.at(port).thread);
    }
    QCOMPARE(threads.size(), size_t(3));
    QVERIFY(!canOpen(2)); // its session holds it

    QVERIFY(followsAmbient(sims, service, 2, "40.5"));
    // The others went on showing their own instruments.
    QVERIFY(showsOwnInstrument(service, 1));
    QVERIFY(showsOwnInstrument(service, 3));

    QSignalSpy finished(&service.host, &SessionHost::finished);
    QSignalSpy ended(&service.host, &SessionHost::sessionEnded);
    service.host.quit();
    QVERIFY(finished.wait(Limit));
    QCOMPARE(ended.count(), 3);
    QVERIFY(service.host.isFinished());
    QVERIFY(service.host.runningPorts().isEmpty());
    for (int port = 1; port <= 3; ++port) {
        QVERIFY(service.at(port).gone);
        QVERIFY(service.at(port).endedFirst);
        QVERIFY(canOpen(port));
    }
    QCOMPARE(shared().PortNumber, int16_t(9));
    QVERIFY(!shared().QuitRequested);
}

void tst_SessionHost::aSlowInstrumentDelaysOnlyItsOwnSession_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent") << QStringLiteral("mute");
    // Every answer comes long after the session's read has given up on it.
    QTest::newRow("slow") << QStringLiteral("slow 1500");
}

void tst_SessionHost::aSlowInstrumentDelaysOnlyItsOwnSession()
{
    QFETCH(QString, fault);
    Instruments sims;
    QVERIFY(sims.start(2));
    Service service({1, 2});
    service.at(2).watcher = &service.at(1);
    QVERIFY(startShowingOwnInstruments(service));

    QVERIFY(sims.control(1, fault).startsWith(QStringLiteral("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(service.at(1).linkState(), LinkState::NoAnswer, Limit);
    // Each of these steps of COM1 sat in a read wait until its time-out; COM2 stepped meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(service.at(1).timeouts().size() >= 8, Limit);
    const QList<int> during = service.at(1).timeouts();
    QByteArray text = QByteArray::number(during.size()) + " time-outs; COM2's steps in each:";
    for (const int n : during)
        text += ' ' + QByteArray::number(n);
    qInfo("%s", text.constData());
    // One step of COM2 may have ended just before the wait and be seen in it; more may not,
    // unless COM2 steps on while COM1 waits.
    QVERIFY2(*std::max_element(during.begin(), during.end()) >= 3, text.constData());
    QVERIFY2(std::accumulate(during.begin(), during.end(), 0) >= 2 * during.size(),
             text.constData());

    // And COM2's panel follows its instrument while COM1's stays silent.
    QVERIFY(followsAmbient(sims, service, 2, "41.5"));
    QCOMPARE(service.at(2).linkState(), LinkState::Online);
}

void tst_SessionHost::anUnplugLeavesTheOthersPolling()
{
    Instruments sims;
    QVERIFY(sims.start(2));
    Service service({1, 2});
    QVERIFY(startShowingOwnInstruments(service));

    QVERIFY(sims.control(1, QStringLiteral("unplug")).startsWith(QStringLiteral("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(service.at(1).linkState(), LinkState::PortMissing, Limit);
    const int before = service.at(2).steps;
    QVERIFY(followsAmbient(sims, service, 2, "42.5"));
    QTRY_VERIFY_WITH_TIMEOUT(service.at(2).steps >= before + 10, Limit);
    QCOMPARE(service.at(1).linkState(), LinkState::PortMissing);

    QVERIFY(sims.control(1, QStringLiteral("plug")).startsWith(QStringLiteral("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(service.at(1).linkState(), LinkState::Online, Limit);
    QTRY_VERIFY_WITH_TIMEOUT(showsOwnInstrument(service, 1), Limit);
}

void tst_SessionHost::aFlashLoaderPausesOnlyItsOwnSession()
{
    Instruments sims;
    QVERIFY(sims.start(2));
    Service service({1, 2});
    QVERIFY(startShowingOwnInstruments(service));

    QVERIFY(sims.control(1, QStringLiteral("loader")).startsWith(QStringLiteral("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(service.at(1).linkState(), LinkState::FlashLoader, Limit);
    // The port is the loader's for now.
    QVERIFY(canOpen(1));
    QVERIFY(followsAmbient(sims, service, 2, "43.5"));
    QCOMPARE(service.at(2).linkState(), LinkState::Online);

    // A quit while a session waits for its loader ends it as well.
    QSignalSpy finished(&service.host, &SessionHost::finished);
    service.host.quit();
    QVERIFY(finished.wait(Limit));
    QVERIFY(service.at(1).endedFirst);
    QVERIFY(service.at(2).endedFirst);
}

void tst_SessionHost::oneSessionEndsAlone()
{
    Instruments sims;
    QVERIFY(sims.start(2));
    Service service({1, 2});
    QVERIFY(startShowingOwnInstruments(service));

    QSignalSpy ended(&service.host, &SessionHost::sessionEnded);
    QSignalSpy finished(&service.host, &SessionHost::finished);
    QVERIFY(!service.host.quitSession(7));
    QVERIFY(service.host.quitSession(1));
    QVERIFY(ended.wait(Limit));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QVERIFY(service.at(1).gone);
    QVERIFY(service.at(1).endedFirst);
    QVERIFY(canOpen(1));
    QCOMPARE(service.host.runningPorts(), QList<int>{2});

    // The other goes on.
    const int before = service.at(2).steps;
    QVERIFY(followsAmbient(sims, service, 2, "44.5"));
    QTRY_VERIFY_WITH_TIMEOUT(service.at(2).steps >= before + 10, Limit);
    QVERIFY(!service.at(2).gone);
    QCOMPARE(finished.count(), 0);

    // The last one's end is the host's.
    QVERIFY(service.host.quitSession(2));
    QVERIFY(finished.wait(Limit));
    QCOMPARE(ended.count(), 2);
    QVERIFY(service.at(2).endedFirst);
    QVERIFY(canOpen(2));
}

void tst_SessionHost::quitAtAnyMoment_data()
{
    QTest::addColumn<int>("when"); // 0: before the start, 1: right after it, 2: while polling
    QTest::newRow("before the start") << 0;
    QTest::newRow("right after the start") << 1;
    QTest::newRow("while polling") << 2;
}

void tst_SessionHost::quitAtAnyMoment()
{
    QFETCH(int, when);
    Instruments sims;
    QVERIFY(sims.start(2));
    Service service({1, 2});
    QSignalSpy finished(&service.host, &SessionHost::finished);
    if (when == 0) service.host.quit();
    service.host.start();
    if (when == 2) QTRY_VERIFY_WITH_TIMEOUT(service.at(2).steps >= 3, Limit);
    service.host.quit();
    QVERIFY(finished.wait(Limit));
    for (int port = 1; port <= 2; ++port) {
        QVERIFY(service.at(port).gone);
        QVERIFY(service.at(port).endedFirst);
        QVERIFY(canOpen(port));
    }
}

QTEST_GUILESS_MAIN(tst_SessionHost)
#include "tst_sessionhost.moc"
