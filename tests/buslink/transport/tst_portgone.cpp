// An adapter pulled while its port is open: the log says so in one line a user understands,
// whichever side notices first.

#include "PtyPeer.h"

#include <QTest>
#include <buslink/clsZelbusControl.h>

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
