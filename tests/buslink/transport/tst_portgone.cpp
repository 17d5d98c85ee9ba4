// An adapter pulled while its port is open: the log says so in one line a user understands,
// whichever side notices first.

#include "PtyPeer.h"

#include <QTest>
#include <buslink/clsZelbusControl.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace buslink;
using testsupport::PortMap;
using testsupport::PtyPeer;

namespace {

QStringList logged;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type >= QtWarningMsg && context.category &&
        QByteArray(context.category).startsWith("buslink."))
        logged << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    previous(type, context, text);
}

} // namespace

class tst_PortGone : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        logged.clear();
        previous = qInstallMessageHandler(collect);
    }
    void cleanup() { qInstallMessageHandler(previous); }

    void oneLineWhenTheDeviceGoes_data()
    {
        QTest::addColumn<bool>("closedByClient");
        QTest::newRow("the port notices the hang-up") << false;
        QTest::newRow("the client closes the port first") << true;
    }

    void oneLineWhenTheDeviceGoes()
    {
        QFETCH(bool, closedByClient);
        PortMap map;
        PtyPeer peer(map, 3);
        QVERIFY(peer.isValid());
        const QString device = peer.slavePath();
        clsZelbusControl bus;
        bus.setCommPort(com_3);
        bus.setPortOpen(true);
        QCOMPARE(bus.LastError(), er_NONE);
        QVERIFY(bus.PortOpen());

        peer.hangUp();
        if (closedByClient) {
            // what the panel does when its probe finds the entry gone
            bus.setPortOpen(false);
        } else {
            QTRY_VERIFY(!logged.isEmpty());
            bus.setPortOpen(false);
        }
        QCoreApplication::processEvents();
        QCOMPARE(logged,
                 QStringList{QStringLiteral("buslink.serial: COM3 (%1) went away").arg(device)});
    }

    // The adapter is pulled while the open pauses after opening (no events run), and another
    // device takes the number at once. The next block finds the hang-up: the port closes as at
    // any other moment, and nothing waits on the other device for an answer it cannot give.
    void pulledDuringTheOpensPause_data()
    {
        QTest::addColumn<int>("unplugMs");
        QTest::newRow("20 ms after the plug") << 20;
        QTest::newRow("55 ms after the plug") << 55;
        QTest::newRow("90 ms after the plug") << 90;
    }

    void pulledDuringTheOpensPause()
    {
        QFETCH(int, unplugMs);
        PortMap map;
        // Plain pseudo-terminals: the thread below pulls and plugs them while the test's own
        // thread sleeps in the open.
        const auto openPty = [] {
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::grantpt(fd);
                ::unlockpt(fd);
            }
            return fd;
        };
        const auto slaveOf = [](int fd) {
            char name[128] = {};
            ::ptsname_r(fd, name, sizeof name);
            return QString::fromLocal8Bit(name);
        };
        const int first = openPty();
        QVERIFY(first >= 0);
        QVERIFY(map.add(3, slaveOf(first)));
        int second = -1;
        clsZelbusControl bus;
        bus.setCommPort(com_3);
        std::thread adapter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(unplugMs));
            map.remove(3);
            ::close(first);
            second = openPty();
            if (second >= 0) map.add(3, slaveOf(second));
        });
        bus.setPortOpen(true);
        adapter.join();
        QVERIFY(second >= 0);

        bus.Send("01M100", zb_ENQUIRY);
        QCOMPARE(bus.LastError(), er_PORT_NOT_OPEN);
        QVERIFY(!bus.PortOpen());
        QCOMPARE(bus.Receive(std::nullopt, std::nullopt, 200), QByteArray());
        QCOMPARE(bus.LastError(), er_PORT_NOT_OPEN);
        // Nothing reached the other device.
        char c;
        QCOMPARE(::read(second, &c, 1), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        ::close(second);
        QCOMPARE(logged.size(), 1);
    }

    void nothingWhenAPortSimplyCloses()
    {
        PortMap map;
        PtyPeer peer(map, 4);
        QVERIFY(peer.isValid());
        clsZelbusControl bus;
        bus.setCommPort(Com_4);
        bus.setPortOpen(true);
        QVERIFY(bus.PortOpen());
        bus.setPortOpen(false);
        QCoreApplication::processEvents();
        QCOMPARE(logged, QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_PortGone)
#include "tst_portgone.moc"
