// The front end on a session that runs on a thread of its own, as a service with several ports
// runs them: everything of it on that thread, and its clean end there.

#include "MqttFrontEnd.h"
#include "MqttTestKit.h"
#include "PanelSession.h"
#include "SimFixture.h"
#include "StoredSettings.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace mqtttest;
using namespace remotepanel;

class tst_MqttFrontEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsOnTheSessionsThread();
};

void tst_MqttFrontEnd::runsOnTheSessionsThread()
{
    // Notifiers or timers touched from another thread say so.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("thread")));
    Broker broker;
    QVERIFY(broker.start());
    SimProcess sim;
    QVERIFY(sim.start());
    qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(sim.portsDir() + QStringLiteral("/ports")));
    StoredSettings::SetSessionPort(1);
    const QByteArray b = base(1);
    Probe probe(broker, QStringLiteral("ann"));
    QVERIFY(probe.waitConnected());
    probe.client().subscribe(b + "/#");

    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    std::unique_ptr<PanelSession> session;
    std::unique_ptr<QObject> frontEnd;
    QThread *frontEndThread = nullptr;
    std::atomic<bool> ended = false;
    QMetaObject::invokeMethod(&context, [&] {
        session = std::make_unique<PanelSession>();
        connect(session.get(), &PanelSession::ended, session.get(), [&] { ended = true; });
        mqtt::MqttOptions options;
        QString why;
        if (!mqtt::parseMqttUrl(broker.url(), &options, &why)) return;
        options.comPort = 1;
        frontEnd = mqtt::startMqttFrontEnd(*session, options);
        if (!frontEnd) return;
        session->attach(frontEnd.get());
        session->start();
        frontEndThread = frontEnd->thread();
    }, Qt::BlockingQueuedConnection);
    // A session goes once it has ended: its step may be the one running the call that ends it.
    const auto stop = qScopeGuard([&] {
        QMetaObject::invokeMethod(&context, [&] {
            if (session) session->quit();
        }, Qt::BlockingQueuedConnection);
        QTest::qWaitFor([&] { return ended.load(); }, 15000);
        QMetaObject::invokeMethod(&context, [&] {
            frontEnd.reset();
            session.reset();
        }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    });
    QVERIFY(frontEnd);
    QCOMPARE(frontEndThread, &thread);

    QVERIFY(probe.waitForPayload(b + "/display", "TQV318     Ready"));
    const QJsonObject taken = probe.request(b + "/control", R"({"op":"take","client":"ann"})");
    const QString lease = taken.value(QStringLiteral("lease")).toString();
    QCOMPARE(lease.size(), 32);
    QVERIFY(probe.waitForPayload(b + "/operator", "\"name\":\"ann\""));
    const QJsonObject pressed = probe.request(
        b + "/key", QStringLiteral(R"({"key":"enter","lease":"%1"})").arg(lease).toUtf8());
    QVERIFY(pressed.value(QStringLiteral("ok")).toBool());
    QVERIFY(probe.waitForPayload(b + "/display", "Setup        1/4"));
    const QJsonObject read = probe.request(b + "/exchange", R"({"block":"01M100","kind":"enquiry"})");
    QVERIFY(read.value(QStringLiteral("reply")).toString().contains(QStringLiteral("Setup")));

    // Destroyed on its thread: "offline" is published before it goes.
    const qsizetype from = probe.messages.size();
    QMetaObject::invokeMethod(&context, [&] { frontEnd.reset(); }, Qt::BlockingQueuedConnection);
    QVERIFY(probe.waitFor(b + "/status", [](const MqttMessage &m) { return m.payload == "offline"; },
                          15000, from));
}

QTEST_GUILESS_MAIN(tst_MqttFrontEnd)
#include "tst_mqttfrontend.moc"
