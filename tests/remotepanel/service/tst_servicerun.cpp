// The service run of remotepanel (--headless with several ports) in the test's own process, with
// a front end of the test's: the stored link settings reach every session, and a signal ends
// them all with every port closed and the exit status 0.

#include "HeadlessRun.h"
#include "PanelSession.h"
#include "QuitSignals.h"
#include "SimFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <buslink/clsZelbusControl.h>
#include <csignal>
#include <mutex>
#include <unistd.h>

using remotepanel::LinkState;
using remotepanel::LinkStatus;
using remotepanel::PanelSession;

namespace {

std::atomic<int> online{0};
std::atomic<int> endedFirst{0};
std::mutex portsLock;
QList<int> portsSeen;

// A front end that asks for the program's end by a signal once every session is online.
class SignalWhenOnline : public QObject
{
public:
    SignalWhenOnline(PanelSession &session, int sessions) : m_session(session)
    {
        {
            const std::lock_guard<std::mutex> l(portsLock);
            portsSeen << session.linkSettings().port;
        }
        connect(&session, &PanelSession::linkStateChanged, this,
                [this, sessions](const LinkStatus &status) {
                    if (status.state != LinkState::Online || m_online) return;
                    m_online = true;
                    if (++online == sessions) ::kill(::getpid(), SIGTERM);
                });
    }
    ~SignalWhenOnline() override
    {
        if (m_session.hasEnded() && !m_session.zelbus.PortOpen() &&
            QThread::currentThread() == m_session.thread())
            ++endedFirst;
    }

private:
    PanelSession &m_session;
    bool m_online = false;
};

bool canOpen(int port, buslink::bdTypes baud)
{
    buslink::clsZelbusControl other;
    other.setCommPort(buslink::comTypes(port));
    other.setBaudRate(baud);
    other.setPortOpen(true);
    const bool open = other.PortOpen();
    other.setPortOpen(false);
    return open;
}

} // namespace

class tst_ServiceRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QuitSignals::install(); }
    void storedSettingsReachEverySessionAndASignalEndsThemAll();
};

void tst_ServiceRun::storedSettingsReachEverySessionAndASignalEndsThemAll()
{
    // Instruments at 19200 baud: a session at the default 9600 would never see them answer.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty() && QDir().mkpath(config));
    QFile store(config + QStringLiteral("/TQV318 User Interface - KPS902.ini"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write("[Settings]\nPort=7\nBaudRate=4\n");
    store.close();

    const QString dir = qEnvironmentVariable("BUSLINK_PORTS_DIR");
    QVERIFY(!dir.isEmpty() && QDir().mkpath(dir));
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const int port : {2, 5}) {
        sims.push_back(std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--ports-dir"), dir, QStringLiteral("--port"),
                        QString::number(port), QStringLiteral("--settings"),
                        QStringLiteral("19200,N,8,1")}));
        QVERIFY(sims.back()->start());
    }

    remotepanel::PanelOptions options;
    options.headless = true;
    options.ports = {2, 5};
    options.port = 2;
    // The upper bound: sessions that never come online are ended the same way.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { ::kill(::getpid(), SIGTERM); });
    bound.start(20000);
    const int status = remotepanel::runService(options, [](PanelSession &session) {
        std::vector<std::unique_ptr<QObject>> frontEnds;
        frontEnds.push_back(std::make_unique<SignalWhenOnline>(session, 2));
        return frontEnds;
    });
    QCOMPARE(status, 0);
    QCOMPARE(online.load(), 2);
    QCOMPARE(endedFirst.load(), 2);
    {
        const std::lock_guard<std::mutex> l(portsLock);
        std::sort(portsSeen.begin(), portsSeen.end());
        QCOMPARE(portsSeen, (QList<int>{2, 5}));
    }
    QVERIFY(canOpen(2, buslink::bd_19200));
    QVERIFY(canOpen(5, buslink::bd_19200));
}

QTEST_GUILESS_MAIN(tst_ServiceRun)
#include "tst_servicerun.moc"
