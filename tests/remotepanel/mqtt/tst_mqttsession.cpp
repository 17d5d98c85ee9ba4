// Headless sessions on a real Mosquitto broker against the real simulator, watched and driven
// by MQTT 5 clients, mosquitto_rr among them.

#include "MqttTestKit.h"
#include "SimFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

using namespace mqtttest;

namespace {

// remotepanel --headless --mqtt against the simulator's serial device map. Its output goes to
// the test's own unless the test asks for it to be kept (the output and waitForOutput()).
class Panel
{
public:
    // With keepOutput, standard error is merged into the channel that readAll() reads, so output
    // holds both. Without it the process writes straight to the test's own output and
    // waitForOutput() has nothing to find.
    explicit Panel(bool keepOutput = false)
    {
        process.setProcessChannelMode(keepOutput ? QProcess::MergedChannels
                                                 : QProcess::ForwardedChannels);
    }
    // A failed QVERIFY returns from the test at once, so the destructor is what keeps a panel from
    // running on into the next test.
    ~Panel() { stop(); }
    // Runs the panel on port 1 and returns once the process exists. That says nothing about the
    // broker or the instrument, so the tests go on to wait for a topic or a line of output.
    bool start(SimProcess &sim, const QString &url, const QStringList &extra = {},
               bool window = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the panel at the simulator's port map, so that port 1 is the simulated
        // instrument.
        env.insert(QStringLiteral("BUSLINK_PORTS_DIR"), sim.portsDir() + QStringLiteral("/ports"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(REMOTEPANEL_BINARY),
                      QStringList{QStringLiteral("--port"), QStringLiteral("1"),
                                  QStringLiteral("--mqtt"), url} +
                          (window ? QStringList() : QStringList{QStringLiteral("--headless")}) +
                          extra);
        return process.waitForStarted(10000);
    }
    // Asks with SIGTERM first, so the session can end in order, and kills after ten seconds. A
    // second call finds the process not running and merely collects output, so a test may call it
    // before the destructor does.
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) process.kill();
            process.waitForFinished(10000);
        }
        // Read after the exit, so the last lines the process wrote are kept too.
        output += process.readAll();
    }
    // Polls for up to 15 seconds while the event loop runs. Output accumulates, so a text that
    // arrives in two pieces is found, and one that came before the call counts as well.
    bool waitForOutput(const QByteArray &text)
    {
        return QTest::qWaitFor([&] {
            output += process.readAll();
            return output.contains(text);
        }, 15000);
    }
    QProcess process;
    QByteArray output;
};

// The simulator with its log kept, to count the blocks it received.
struct Instrument
{
    // The channel mode applies to the next start of the process, so it is set here, before a test
    // can call sim.start(). The simulator's log comes on standard error.
    Instrument() { sim.process().setProcessChannelMode(QProcess::SeparateChannels); }
    // Counts over the whole log since the simulator started, not since the last call. The space
    // after the block makes it match as a whole. Reading does not wait, so a test that may be
    // ahead of the log polls with QTRY.
    int commands(const QByteArray &block)
    {
        log += sim.process().readAllStandardError();
        return int(log.count("command " + block + " "));
    }
    SimProcess sim;
    QByteArray log;
};

// A broker, the simulator and a session between them: where most tests start.
struct Rig
{
    // The order matters: the panel is given the simulator's port folder and the broker's URL, so
    // both have to be up first. The first failure skips the rest.
    bool start(const QStringList &extra = {}, bool window = false)
    {
        return broker.start() && ins.sim.start() &&
               panel.start(ins.sim, broker.url(), extra, window);
    }
    // Members are destroyed in reverse order, so the panel stops while the simulator and the
    // broker still run.
    Broker broker;
    Instrument ins;
    Panel panel;
};

// The probe is connected, subscribed to filter, and has had a message on topic that holds what.
bool watching(Probe &probe, const QByteArray &filter, const QByteArray &topic,
              const QByteArray &what)
{
    // The subscription needs a connection, so that comes first.
    if (!probe.waitConnected()) return false;
    probe.client().subscribe(filter);
    // False when the wait ends without such a message. The messages stay in the probe, so a caller
    // that needs a later one notes the list's size and searches from there.
    return probe.waitForPayload(topic, what) != nullptr;
}

// A missing key or a value that is not a boolean reads as false, so an empty object counts as not
// ok.
bool isTrue(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toBool();
}

// One compact line, for the messages of failed checks.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Runs the real remotepanel program between a broker and the simulator and checks both ends: a
// Probe sends requests and records what the topics carry, and the simulator's log tells which
// blocks reached the instrument. Most tests build a Rig of their own, wait for a first known
// message and then act. Where an earlier message could satisfy a wait, the test first takes the
// size of probe.messages and searches from that index. The rows of badRequestsChangeNothing()
// share one rig, which init() drops when another test begins.
class tst_MqttSession : public QObject
{
    Q_OBJECT

    const QByteArray b = base(1);
    // Topics of port 1, for example topic("key") is base(1) followed by /key.
    QByteArray topic(const char *leaf) const { return b + '/' + leaf; }
    // Ann takes control: her lease, or none when she is refused.
    QString takeAsAnn(Probe &ann) const
    {
        // The client has to be "ann": leaseEnds() ends the lease through the topic clients/ann.
        const QJsonObject a =
            ann.request(topic("control"), R"({"op":"take","client":"ann","name":"Ann"})");
        return isTrue(a, "ok") ? a.value(QStringLiteral("lease")).toString() : QString();
    }

    // One broker, instrument and session for every bad request in turn: none may leave a trace
    // that the next one would meet.
    struct BadRequestRig : Rig
    {
        // A pointer, because the probe is made after the broker has started. It is destroyed
        // before the Rig base, so it goes while the broker still runs.
        std::unique_ptr<Probe> ann;
        // Put in place of the word LEASE in each row's payload.
        QByteArray lease;
        // The operator topic's payload right after the take. It has to be the same after each bad
        // request.
        QByteArray holder;
    };
    // Null until the first bad request builds it, then kept from row to row.
    std::unique_ptr<BadRequestRig> rig;

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before each row too, so the shared rig has to survive when the
        // running test is the one that uses it. Any other test starts without its processes.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("badRequestsChangeNothing"))
            rig.reset();
    }
    // Needed when no other test follows the bad requests, since init() is then not called again to
    // drop the rig.
    void cleanupTestCase() { rig.reset(); }
    void displayFollowsInstrument_data();
    void displayFollowsInstrument();
    void killedSessionGoesOffline();
    void serviceServesEachPort();
    void unplugAndPlugShowInState();
    void keysNeedTheLease();
    void leaseEnds_data();
    void leaseEnds();
    void exchangeThroughMosquittoRr();
    void brokerRestartRepublishesAndKeysActOnce();
    void badRequestsChangeNothing_data();
    void badRequestsChangeNothing();
    void groupReadablePasswordFileRefused();
    void tlsVerifiedAgainstTheGivenCa();
    void userAndPassword_data();
    void userAndPassword();
};

void tst_MqttSession::displayFollowsInstrument_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("headless") << false;
    // Started without --headless: a session that also has its window has to publish the same
    // topics.
    QTest::newRow("beside the window") << true;
}

// Every screen the instrument shows is published once, in order, and nothing else is.
void tst_MqttSession::displayFollowsInstrument()
{
    QFETCH(bool, window);
    Rig rig;
    QVERIFY(rig.start({}, window));
    Probe probe(rig.broker, QStringLiteral("watcher"));
    // These 16 characters are the whole first line. Waiting for them makes sure the start is over
    // before the test changes the temperature.
    QVERIFY(watching(probe, b + "/#", topic("display"), "TQV318     Ready"));
    QVERIFY(probe.waitForPayload(topic("status"), "online"));
    // Changes the instrument's screen from its own side, without any request over MQTT.
    QCOMPARE(rig.ins.sim.control(QStringLiteral("ambient 31.5")), QStringLiteral("ok"));
    const MqttMessage *shown = probe.waitForPayload(topic("display"), "31.5");
    QVERIFY(shown);
    const QJsonObject d = QJsonDocument::fromJson(shown->payload).object();
    QVERIFY2(d.value(QStringLiteral("line2")).toString() == QStringLiteral("31.5°C   Fw 1.04"),
             shown->payload.constData());
    // Index 4 follows the four characters of 31.5, so this is the raw code behind the degree sign.
    QCOMPARE(d.value(QStringLiteral("codes2")).toArray().at(4).toInt(), 0xDF);
    QCOMPARE(d.value(QStringLiteral("blank")).toBool(), false);
    QVERIFY(d.value(QStringLiteral("time")).toString().endsWith(u'Z'));

    // Each message a new screen with the next number.
    QJsonObject previous;
    // Goes through the messages in the order they came and compares neighbours. The first display
    // message has none before it.
    for (const MqttMessage &m : std::as_const(probe.messages)) {
        if (m.topic != topic("display")) continue;
        QJsonObject now = QJsonDocument::fromJson(m.payload).object();
        if (!previous.isEmpty()) {
            // The difference has to be exactly 1, so after 5 comes 6: a 7 would mean a lost
            // screen, another 5 a repeated one.
            QCOMPARE(now.value(QStringLiteral("seq")).toInteger(),
                     previous.value(QStringLiteral("seq")).toInteger() + 1);
            // These two differ between messages even when the screen does not. Left in, they would
            // let a repeated screen pass as a new one.
            for (QJsonObject *o : {&now, &previous}) {
                o->remove(QStringLiteral("seq"));
                o->remove(QStringLiteral("time"));
            }
            QVERIFY2(now != previous, m.payload.constData());
        }
        // Parsed afresh, because now has lost its seq and the next turn needs it.
        previous = QJsonDocument::fromJson(m.payload).object();
    }
}

void tst_MqttSession::killedSessionGoesOffline()
{
    Rig rig;
    QVERIFY(rig.start());
    Probe probe(rig.broker, QStringLiteral("watcher"));
    QVERIFY(watching(probe, topic("status"), topic("status"), "online"));
    const qsizetype from = probe.messages.size();
    // SIGKILL leaves the session no chance to publish, so "offline" has to come from the broker as
    // the session's Last Will.
    rig.panel.process.kill();
    // Within the keep-alive (10 s, which the broker allows half again).
    QVERIFY(probe.waitFor(topic("status"), [](const MqttMessage &m) { return m.payload == "offline"; },
                          15000, from));
}

void tst_MqttSession::unplugAndPlugShowInState()
{
    Rig rig;
    QVERIFY(rig.start());
    Probe probe(rig.broker, QStringLiteral("watcher"));
    QVERIFY(watching(probe, b + "/#", topic("state"), "\"state\":\"open\""));
    // Later searches start here, behind the messages of the start.
    qsizetype from = probe.messages.size();
    QVERIFY(rig.ins.sim.control(QStringLiteral("unplug")).startsWith(QStringLiteral("ok")));
    QVERIFY(probe.waitForPayload(topic("state"), "\"state\":\"gone\"", 15000, from));
    // The state alone is not enough: the display has to go blank too, so that a client does not go
    // on showing the last screen.
    QVERIFY(probe.waitFor(topic("display"),
                          [](const MqttMessage &m) { return m.payload.contains("\"blank\":true"); },
                          15000, from));
    // Taken anew, because "open" and the ready screen both came before the unplugging and would
    // match at once.
    from = probe.messages.size();
    QVERIFY(rig.ins.sim.control(QStringLiteral("plug")).startsWith(QStringLiteral("ok")));
    QVERIFY(probe.waitForPayload(topic("state"), "\"state\":\"open\"", 15000, from));
    QVERIFY(probe.waitForPayload(topic("display"), "TQV318     Ready", 15000, from));
}

// One lease: a key from anyone but its holder is refused with the reason and never reaches the
// instrument.
void tst_MqttSession::keysNeedTheLease()
{
    Rig rig;
    QVERIFY(rig.start());
    Instrument &ins = rig.ins;
    Probe ann(rig.broker, QStringLiteral("ann")), bob(rig.broker, QStringLiteral("bob"));
    // Bob just sends requests and reads the answers. Ann's subscription watches the topics for
    // both.
    QVERIFY(bob.waitConnected());
    QVERIFY(watching(ann, b + "/#", topic("display"), "TQV318     Ready"));

    // No lease in the request and no holder yet, so the reason names the missing holder rather
    // than a wrong lease.
    QJsonObject a = bob.request(topic("key"), R"({"key":"enter"})");
    QCOMPARE(isTrue(a, "ok"), false);
    QVERIFY2(a.value(QStringLiteral("reason")).toString().contains(QStringLiteral("nobody holds control")),
             json(a).constData());

    a = ann.request(topic("control"), R"({"op":"take","client":"ann","name":"Ann"})");
    QVERIFY2(isTrue(a, "ok"), json(a).constData());
    const QString annLease = a.value(QStringLiteral("lease")).toString();
    // The same length as the sample lease in the request below.
    QCOMPARE(annLease.size(), 32);
    QVERIFY(ann.waitForPayload(topic("operator"), "\"client\":\"ann\""));

    // Well formed but not the current lease, so it gets past the check of its form and is refused
    // because Ann holds control.
    a = bob.request(topic("key"), R"({"key":"enter","lease":"0123456789abcdef0123456789abcdef"})");
    QCOMPARE(isTrue(a, "ok"), false);
    QCOMPARE(a.value(QStringLiteral("reason")).toString(), QStringLiteral("control is held by Ann (ann)"));
    // The block that Enter sends, as Ann's own key shows a few lines below.
    QCOMPARE(ins.commands("01M101"), 0);

    a = ann.request(topic("key"), QStringLiteral(R"({"key":"enter","lease":"%1"})").arg(annLease).toUtf8());
    QVERIFY2(isTrue(a, "ok"), json(a).constData());
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        1/4"));
    // The count runs from the start, so 1 also shows that neither of Bob's refused Enter keys went
    // out late.
    QCOMPARE(ins.commands("01M101"), 1);

    // Bob takes control: Ann's lease is gone, Bob's keys work.
    a = bob.request(topic("control"), R"({"op":"take","client":"bob","name":"Bob"})");
    // Taking needs no lease and no release by Ann: control passes to Bob at once, and he gets a
    // lease of his own.
    QVERIFY(isTrue(a, "ok"));
    const QString bobLease = a.value(QStringLiteral("lease")).toString();
    QVERIFY(ann.waitForPayload(topic("operator"), "\"client\":\"bob\""));
    a = ann.request(topic("key"), QStringLiteral(R"({"key":"down","lease":"%1"})").arg(annLease).toUtf8());
    // Ann's lease was good a moment ago. The reason names the new holder, so she learns who took
    // over.
    QCOMPARE(a.value(QStringLiteral("reason")).toString(), QStringLiteral("control is held by Bob (bob)"));
    a = bob.request(topic("key"), QStringLiteral(R"({"key":"down","lease":"%1"})").arg(bobLease).toUtf8());
    QVERIFY(isTrue(a, "ok"));
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        2/4"));
    // Two Down keys were requested and one was sent: Ann's was refused.
    QCOMPARE(ins.commands("01M103"), 1);
    a = ann.request(topic("control"), QStringLiteral(R"({"op":"release","lease":"%1"})").arg(annLease).toUtf8());
    // An old lease must not end the control of the one who holds it now.
    QCOMPARE(a.value(QStringLiteral("reason")).toString(), QStringLiteral("that is not the current lease"));

    // A click of Escape is its press and, once that has gone out, its release.
    const qsizetype from = ann.messages.size();
    a = bob.request(topic("key"), QStringLiteral(R"({"key":"escape","lease":"%1"})").arg(bobLease).toUtf8());
    QVERIFY(isTrue(a, "ok"));
    // Searched from the new index, since this screen was already shown at the start.
    QVERIFY(ann.waitForPayload(topic("display"), "TQV318     Ready", 15000, from));
    // The release, 01M109, may follow after the answer and the new screen, hence the polling. The
    // press, 01M108, goes out before it and can then be counted directly.
    QTRY_COMPARE_WITH_TIMEOUT(ins.commands("01M109"), 1, 10000);
    QCOMPARE(ins.commands("01M108"), 1);
}

void tst_MqttSession::leaseEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("release") << QStringLiteral("release");
    QTest::newRow("its holder's Last Will") << QStringLiteral("offline");
    // This row has no branch in leaseEnds(): the test does nothing and lets the lease run out.
    QTest::newRow("no key for the lease time") << QStringLiteral("time");
}

void tst_MqttSession::leaseEnds()
{
    QFETCH(QString, how);
    Rig rig;
    // Two seconds, so that the row that waits for the lease to run out ends well within the 15
    // seconds allowed below.
    QVERIFY(rig.start({QStringLiteral("--mqtt-lease"), QStringLiteral("2")}));
    Probe ann(rig.broker, QStringLiteral("ann"));
    // Nobody holds control at the start, and the session says so on the topic instead of leaving
    // it empty.
    QVERIFY(watching(ann, topic("operator"), topic("operator"), "{\"holder\":null}"));
    // A retained "offline" of an earlier connection does not end a lease taken now.
    ann.client().publish("tqv318/v1/clients/ann", "offline", 1, true);
    const QString lease = takeAsAnn(ann);
    QVERIFY(!lease.isEmpty());
    QJsonObject a;
    // The topic has already carried a null holder once. The wait for the lease's end searches from
    // here so that the first one does not count.
    const qsizetype from = ann.messages.size();
    QVERIFY(ann.waitForPayload(topic("operator"), "\"client\":\"ann\""));
    if (how == QStringLiteral("release")) {
        a = ann.request(topic("control"), QStringLiteral(R"({"op":"release","lease":"%1"})").arg(lease).toUtf8());
        QVERIFY(isTrue(a, "ok"));
    } else if (how == QStringLiteral("offline")) {
        // A live message this time, not a retained one. The test sends it in place of the broker,
        // so Ann's probe stays connected and can see the outcome.
        ann.client().publish("tqv318/v1/clients/ann", "offline", 1, false);
    }
    QVERIFY(ann.waitForPayload(topic("operator"), "{\"holder\":null}", 15000, from));
    // The lease that was good before is refused once it has ended, and the instrument gets no
    // Enter.
    a = ann.request(topic("key"), QStringLiteral(R"({"key":"enter","lease":"%1"})").arg(lease).toUtf8());
    QCOMPARE(isTrue(a, "ok"), false);
    QCOMPARE(rig.ins.commands("01M101"), 0);
}

// mosquitto_rr, the broker's own MQTT 5 request/response client.
void tst_MqttSession::exchangeThroughMosquittoRr()
{
    Rig rig;
    QVERIFY(rig.start());
    Probe probe(rig.broker, QStringLiteral("watcher"));
    QVERIFY(watching(probe, topic("state"), topic("state"), "\"state\":\"open\""));

    // Publishes the payload to the exchange topic (-t) and prints the answer that arrives on the
    // response topic (-e). The client gives up after 8 seconds (-W), before the 15 seconds allowed
    // for the process. No answer, or one that is no JSON object, gives an empty object, which
    // isTrue() reads as not ok.
    const auto rr = [&](const QByteArray &payload) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("mosquitto_rr"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                 QString::number(rig.broker.port()), QStringLiteral("-t"), QString::fromUtf8(topic("exchange")),
                 QStringLiteral("-e"), QStringLiteral("test/rr"), QStringLiteral("-W"), QStringLiteral("8"),
                 QStringLiteral("-m"), QString::fromUtf8(payload)});
        if (!p.waitForFinished(15000)) return QJsonObject();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    };
    // An enquiry needs no lease: nobody has taken control in this test.
    QJsonObject a = rr(R"({"block":"01M100","kind":"enquiry"})");
    QVERIFY2(isTrue(a, "ok"), json(a).constData());
    QCOMPARE(a.value(QStringLiteral("lastError")).toInt(), 0);
    QVERIFY(a.value(QStringLiteral("reply")).toString().startsWith(QStringLiteral("b\"2x16\"")));
    const QJsonArray items = a.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 4);
    // Each item is a pair of a type letter and its value. The second holds the display's first
    // line.
    QCOMPARE(items.at(1).toArray(), (QJsonArray{QStringLiteral("c"), QStringLiteral("TQV318     Ready")}));

    // The instrument's NAK, as the bus object reports it.
    a = rr(R"({"block":"01M999","kind":"enquiry"})");
    // "ok" says that the exchange took place, not that the instrument accepted the block. The
    // refusal is found in lastError and its text.
    QVERIFY(isTrue(a, "ok"));
    QVERIFY(a.value(QStringLiteral("lastError")).toInt() != 0);
    QVERIFY(!a.value(QStringLiteral("lastErrorText")).toString().isEmpty());

    // A command can change the instrument, so unlike the enquiries above it needs the lease.
    a = rr(R"({"block":"01M101","kind":"command"})");
    QCOMPARE(isTrue(a, "ok"), false);
    QVERIFY(a.value(QStringLiteral("reason")).toString().contains(QStringLiteral("nobody holds control")));
    QCOMPARE(rig.ins.commands("01M101"), 0);
}

// The broker goes and comes back on the same port: the session connects again and publishes its
// topics anew, and a key repeated with its id (a redelivery) is answered but not pressed again.
void tst_MqttSession::brokerRestartRepublishesAndKeysActOnce()
{
    Rig rig;
    QVERIFY(rig.start());
    Broker &broker = rig.broker;
    Instrument &ins = rig.ins;
    Probe ann(broker, QStringLiteral("ann"));
    QVERIFY(watching(ann, b + "/#", topic("display"), "TQV318     Ready"));
    // Builds the payload from its parts so that the test can send the same key with the same id
    // twice.
    const auto key = [&](const char *name, const char *id, const QString &lease) {
        return QStringLiteral(R"({"key":"%1","lease":"%2","id":"%3"})")
            .arg(QLatin1String(name), lease, QLatin1String(id))
            .toUtf8();
    };
    const QString lease = takeAsAnn(ann);
    QCOMPARE(lease.size(), 32);
    QVERIFY(isTrue(ann.request(topic("key"), key("enter", "k1", lease)), "ok"));
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        1/4"));
    // The key that is repeated after the restart. Its first press moves the menu from 1/4 to 2/4.
    QVERIFY(isTrue(ann.request(topic("key"), key("down", "k2", lease)), "ok"));
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        2/4"));
    // The count before the restart, which the repeated key must not raise.
    QTRY_COMPARE_WITH_TIMEOUT(ins.commands("01M103"), 1, 10000);

    broker.stop();
    QVERIFY(broker.start());
    // The new broker keeps nothing: whatever arrives on the topics is the session's own again.
    QVERIFY(ann.waitConnected());
    // Taken before the new subscription, so nothing the session publishes anew can slip in ahead
    // of it.
    const qsizetype from = ann.messages.size();
    // The restarted broker does not know the earlier subscription.
    ann.client().subscribe(b + "/#");
    QVERIFY(ann.waitForPayload(topic("status"), "online", 15000, from));
    // The screen has not changed since the broker stopped, so this message comes from the
    // session's new connection and not from the instrument.
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        2/4", 15000, from));
    QVERIFY(ann.waitForPayload(topic("state"), "\"state\":\"open\"", 15000, from));
    // The stopping broker sent Ann's Last Will, which ended her lease.
    QVERIFY(ann.waitForPayload(topic("operator"), "{\"holder\":null}", 15000, from));

    // The key of before, delivered again: answered as it was, not pressed twice.
    QJsonObject a = ann.request(topic("key"), key("down", "k2", lease));
    // Its lease has ended by now, and a new key with it would be refused. The answer is still ok,
    // so the id is looked up before the lease is checked.
    QVERIFY2(isTrue(a, "ok"), json(a).constData());
    const QString again = takeAsAnn(ann);
    // A new id under a new lease is a new key and does act.
    QVERIFY(isTrue(ann.request(topic("key"), key("down", "k3", again)), "ok"));
    // Enter gave 1/4, k2 gave 2/4 and k3 gives 3/4. Had the repeated k2 been pressed, this would
    // end at 4/4.
    QVERIFY(ann.waitForPayload(topic("display"), "Setup        3/4", 15000, from));
    QTRY_COMPARE_WITH_TIMEOUT(ins.commands("01M103"), 2, 10000);
    QVERIFY(!ann.last(topic("display")).contains("4/4"));
}

void tst_MqttSession::badRequestsChangeNothing_data()
{
    // The last part of the topic the payload goes to. In the payload, LEASE stands for the lease
    // Ann holds, so a row that has it can be refused for its own mistake and not for want of
    // control.
    QTest::addColumn<QByteArray>("leaf");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("correlation");
    QTest::addColumn<QString>("reason");
    // For rows that do not care about correlation data. The test then sends the bytes "bad".
    const QByteArray none;
    QTest::newRow("not JSON") << QByteArray("key") << QByteArray("enter") << none
                              << QStringLiteral("not JSON");
    QTest::newRow("an array") << QByteArray("key") << QByteArray(R"(["enter"])") << none
                              << QStringLiteral("not a JSON object");
    QTest::newRow("key missing") << QByteArray("key") << QByteArray(R"({"lease":"LEASE"})") << none
                                 << QStringLiteral("'key' is missing");
    QTest::newRow("key a number") << QByteArray("key") << QByteArray(R"({"key":13,"lease":"LEASE"})")
                                  << none << QStringLiteral("'key' must be a string");
    QTest::newRow("unknown key") << QByteArray("key") << QByteArray(R"({"key":"f1","lease":"LEASE"})")
                                 << none << QStringLiteral("'key' must be one of");
    QTest::newRow("unknown action")
        << QByteArray("key") << QByteArray(R"({"key":"enter","action":"hold","lease":"LEASE"})")
        << none << QStringLiteral("'action' must be");
    // Has no LEASE on purpose: the form of the value is refused before the question of who holds
    // control comes up.
    QTest::newRow("lease not a lease") << QByteArray("key") << QByteArray(R"({"key":"enter","lease":"x"})")
                                       << none << QStringLiteral("'lease' is not a lease");
    // A good key request apart from its padding: 5000 bytes of it exceed the 4096 allowed.
    QTest::newRow("huge") << QByteArray("key")
                          << QByteArray(R"({"key":"enter","lease":"LEASE","pad":")") +
                                 QByteArray(5000, 'x') + "\"}"
                          << none << QStringLiteral("more than 4096");
    // One character over the limit of 64.
    QTest::newRow("id too long") << QByteArray("key")
                                 << QByteArray(R"({"key":"enter","lease":"LEASE","id":")") +
                                        QByteArray(65, 'i') + "\"}"
                                 << none << QStringLiteral("'id' is longer than 64");
    // The payload is a good key from the holder. It is refused for its correlation data alone, so
    // the key must not be pressed.
    QTest::newRow("correlation data too long")
        << QByteArray("key") << QByteArray(R"({"key":"enter","lease":"LEASE"})") << QByteArray(65, 'c')
        << QStringLiteral("correlation data has 65 bytes");
    QTest::newRow("take with a bad client")
        << QByteArray("control") << QByteArray(R"({"op":"take","client":"a b","name":"x"})") << none
        << QStringLiteral("'client' must be");
    QTest::newRow("unknown op") << QByteArray("control") << QByteArray(R"({"op":"steal"})") << none
                                << QStringLiteral("'op' must be");
    // In a raw string the escape reaches the JSON parser as written, which turns it into control
    // character 1. The JSON is valid and the block is not.
    QTest::newRow("block not printable")
        << QByteArray("exchange") << QByteArray(R"({"block":"01M10\u00011","kind":"command","lease":"LEASE"})")
        << none << QStringLiteral("printable ASCII");
    // One character over the limit of 200.
    QTest::newRow("block too long")
        << QByteArray("exchange")
        << QByteArray(R"({"kind":"command","lease":"LEASE","block":")") + QByteArray(201, 'M') + "\"}"
        << none << QStringLiteral("longer than 200");
    QTest::newRow("kind unknown") << QByteArray("exchange")
                                  << QByteArray(R"({"block":"01M101","kind":"write","lease":"LEASE"})")
                                  << none << QStringLiteral("'kind' must be");
}

// Refused with the reason; the instrument hears no command and the lease stays as it was.
void tst_MqttSession::badRequestsChangeNothing()
{
    QFETCH(QByteArray, leaf);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, correlation);
    QFETCH(QString, reason);
    // The first row that runs does the setup. It is built in a local pointer and moved to rig at
    // the end, so a failed step leaves rig null and the next row starts afresh.
    if (!rig) {
        auto r = std::make_unique<BadRequestRig>();
        QVERIFY(r->start());
        r->ann = std::make_unique<Probe>(r->broker, QStringLiteral("ann"));
        QVERIFY(watching(*r->ann, b + "/#", topic("display"), "TQV318     Ready"));
        r->lease = takeAsAnn(*r->ann).toUtf8();
        QVERIFY(!r->lease.isEmpty());
        QVERIFY(r->ann->waitForPayload(topic("operator"), "\"client\":\"ann\""));
        r->holder = r->ann->last(topic("operator"));
        rig = std::move(r);
    }
    Instrument &ins = rig->ins;
    Probe &ann = *rig->ann;
    const QByteArray lease = rig->lease;
    const QByteArray holder = rig->holder;
    QJsonObject a;

    // Rows without the word stay as they are.
    payload.replace("LEASE", lease);
    // The answers to earlier rows are still in the list, since the probe is shared.
    const qsizetype from = ann.messages.size();
    // Published directly instead of through request(), so that the row's own correlation data goes
    // with it.
    QVERIFY(ann.client().publish(b + '/' + leaf, payload, 1, false, ann.responseTopic(),
                                 correlation.isEmpty() ? QByteArray("bad") : correlation));
    // The first message on the response topic after this request is taken, whatever it holds.
    const MqttMessage *answer = ann.waitFor(ann.responseTopic(), [](const MqttMessage &) { return true; },
                                            10000, from);
    QVERIFY(answer);
    a = QJsonDocument::fromJson(answer->payload).object();
    QCOMPARE(isTrue(a, "ok"), false);
    QVERIFY2(a.value(QStringLiteral("reason")).toString().contains(reason), answer->payload.constData());

    // A good enquiry after it is answered, so the bad one has been dealt with by now.
    QVERIFY(isTrue(ann.request(topic("exchange"), R"({"block":"01M100","kind":"enquiry"})"), "ok"));
    QCOMPARE(ins.commands("01M1"), 0);
    // Equal to the payload kept after the take: same holder, nothing published in between that
    // changed it.
    QCOMPARE(ann.last(topic("operator")), holder);
    QVERIFY(ann.last(topic("display")).contains("TQV318     Ready"));
}

// A service for two ports: each session under its own topics, following its own instrument;
// SIGTERM ends both, each leaving "offline" behind.
void tst_MqttSession::serviceServesEachPort()
{
    Broker broker;
    QVERIFY(broker.start());
    // Two simulators, each with a port map of its own in which its instrument is port 1.
    Instrument one, two;
    QVERIFY(one.sim.start());
    QVERIFY(two.sim.start());
    // A service reads one port map, so the test makes its own with a link to each simulator's
    // device.
    QTemporaryDir map(tempBase() + QStringLiteral("/map-XXXXXX"));
    QVERIFY(map.isValid());
    QVERIFY(QFile::link(QFileInfo(one.sim.comPath(1)).symLinkTarget(), map.filePath(QStringLiteral("COM1"))));
    // The second simulator's port 1 becomes COM2 here, which is how the service tells the two
    // apart.
    QVERIFY(QFile::link(QFileInfo(two.sim.comPath(1)).symLinkTarget(), map.filePath(QStringLiteral("COM2"))));

    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUSLINK_PORTS_DIR"), map.path());
    service.setProcessEnvironment(env);
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(QStringLiteral(REMOTEPANEL_BINARY),
                  {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("1"),
                   QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--mqtt"), broker.url()});
    QVERIFY(service.waitForStarted(10000));
    // Ends the service when a failed check leaves the test early. After the orderly end below it
    // finds nothing to do.
    const auto stop = qScopeGuard([&] {
        if (service.state() == QProcess::NotRunning) return;
        service.kill();
        service.waitForFinished(10000);
    });

    Probe probe(broker, QStringLiteral("watcher"));
    QVERIFY(probe.waitConnected());
    probe.client().subscribe("tqv318/v1/#");
    const QByteArray first = base(1), second = base(2);
    for (const QByteArray &port : {first, second}) {
        QVERIFY(probe.waitForPayload(port + "/status", "online"));
        QVERIFY(probe.waitForPayload(port + "/display", "TQV318     Ready"));
    }
    // The two instruments get different temperatures, so a screen under the wrong port's topics
    // would stand out.
    QCOMPARE(two.sim.control(QStringLiteral("ambient 12.5")), QStringLiteral("ok"));
    QVERIFY(probe.waitForPayload(second + "/display", "12.5"));
    QCOMPARE(one.sim.control(QStringLiteral("ambient 44.5")), QStringLiteral("ok"));
    QVERIFY(probe.waitForPayload(first + "/display", "44.5"));
    // The first port's change has arrived by now, and the second still shows its own 12.5.
    QVERIFY(!probe.last(second + "/display").contains("44.5"));
    QVERIFY(probe.last(second + "/display").contains("12.5"));

    // Keeps an earlier "offline", if there was one, from counting as the one the shutdown leaves.
    const qsizetype from = probe.messages.size();
    service.terminate();
    QVERIFY(service.waitForFinished(15000));
    // NormalExit shows that the program handled SIGTERM and returned by itself. A process ended by
    // the signal would report CrashExit.
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    for (const QByteArray &port : {first, second})
        QVERIFY(probe.waitForPayload(port + "/status", "offline", 15000, from));
}

// A password file that others may read is refused before anything connects.
void tst_MqttSession::groupReadablePasswordFileRefused()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The test writes the program's settings file, so outside the sandbox it is skipped rather
    // than touch the settings of the user who runs it.
    if (config.isEmpty() || qEnvironmentVariableIsEmpty("BUSLINK_TEST_SANDBOX"))
        QSKIP("writes a settings file: runs in the suite's sandbox (ctest)");
    Broker broker;
    QVERIFY(broker.start());
    QTemporaryDir dir(tempBase() + QStringLiteral("/pw-XXXXXX"));
    QFile file(dir.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("sekrit-word\n");
    file.close();
    // Mode 0640: readable by the group as well, one bit more than 0600.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    {
        // In a block of its own, because QSettings writes the file at the latest when it is
        // destroyed, and the program has to find it there.
        QSettings settings(QDir(config).filePath(
                               QStringLiteral("TQV318 User Interface - KPS902.ini")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("MQTT/User"), QStringLiteral("ann"));
    }
    QProcess p;
    // No simulator is started, as the program has to give up over the password file and exit with
    // 1.
    p.start(QStringLiteral(REMOTEPANEL_BINARY),
            {QStringLiteral("--headless"), QStringLiteral("--mqtt"), broker.url(),
             QStringLiteral("--mqtt-password-file"), file.fileName()});
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("is refused: others may read or change it (mode 0640)"), err.constData());
    // Neither output may show the password, not even in the message about its file.
    QVERIFY(!err.contains("sekrit"));
    QVERIFY(!p.readAllStandardOutput().contains("sekrit"));
}

// mqtts:// against a broker whose certificate a CA of the test's own signed: taken with that CA
// (--mqtt-ca), refused against the system's store.
void tst_MqttSession::tlsVerifiedAgainstTheGivenCa()
{
    // Not started yet: its folder is needed first, for the certificates that its configuration
    // will name.
    Broker broker;
    const QDir dir(broker.dir());
    // Runs in the broker's folder, so the file names below can be relative. False when openssl is
    // not there, takes too long or reports an error.
    const auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    const QString days = QStringLiteral("2");
    // The test's own CA: a key and a certificate signed with it.
    QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                     QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.crt"),
                     QStringLiteral("-days"), days, QStringLiteral("-subj"), QStringLiteral("/CN=Lab test CA")}));
    // The broker's key and a request for its certificate, which the CA signs below.
    QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("broker.key"),
                     QStringLiteral("-out"), QStringLiteral("broker.csr"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=127.0.0.1")}));
    QFile ext(dir.filePath(QStringLiteral("ext")));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    // The client connects to an IP address, and that is matched against an IP entry among the
    // certificate's alternative names. It is handed over as an extension file when the CA signs.
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("broker.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("broker.crt"), QStringLiteral("-days"), days,
                     QStringLiteral("-extfile"), QStringLiteral("ext")}));
    // A broker started as root reads its files as the user it changes to.
    for (const char *name : {"broker.key", "broker.crt", "ca.crt"})
        QFile::setPermissions(dir.filePath(QLatin1String(name)),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Others may enter the folder but not list it, which is enough to open the files by name.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ExeOther);
    QVERIFY(broker.start("certfile " + QFile::encodeName(dir.filePath(QStringLiteral("broker.crt"))) +
                         "\nkeyfile " + QFile::encodeName(dir.filePath(QStringLiteral("broker.key"))) +
                         "\n"));
    // The same address as in the certificate. With another name for this host the check would fail
    // even with the right CA.
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port());

    Instrument ins;
    QVERIFY(ins.sim.start());
    {
        // The system's store does not know the test's CA: the handshake fails, again and again.
        Panel untrusting(true);
        QVERIFY(untrusting.start(ins.sim, url));
        // Waits for the failed attempt first. Without that, the missing "connected" would also
        // hold for a panel that had not tried yet.
        QVERIFY(untrusting.waitForOutput("cannot connect to 127.0.0.1"));
        QVERIFY(!untrusting.output.contains("connected to 127.0.0.1"));
    }
    // The first panel was stopped at the end of its block, so the two do not compete for the
    // simulator's port.
    Panel trusting(true);
    QVERIFY(trusting.start(ins.sim, url,
                           {QStringLiteral("--mqtt-ca"), dir.filePath(QStringLiteral("ca.crt"))}));
    QVERIFY2(trusting.waitForOutput("remotepanel.mqtt: connected to 127.0.0.1"),
             trusting.output.constData());
}

void tst_MqttSession::userAndPassword_data()
{
    QTest::addColumn<bool>("fromSettings"); // else --mqtt-password-file
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("settings, right") << true << QByteArray("pass word") << QByteArray("remotepanel.mqtt: connected to");
    QTest::newRow("option, right") << false << QByteArray("pass word") << QByteArray("remotepanel.mqtt: connected to");
    // The wrong password gets as far as the broker, and its refusal has to appear in the output
    // with the reason.
    QTest::newRow("option, wrong") << false << QByteArray("guess") << QByteArray("refused the connection: Not authorized");
}

// The user from the settings file, the password from the file the settings or the option name.
void tst_MqttSession::userAndPassword()
{
    QFETCH(bool, fromSettings);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, expected);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || qEnvironmentVariableIsEmpty("BUSLINK_TEST_SANDBOX"))
        QSKIP("writes a settings file: runs in the suite's sandbox (ctest)");
    Broker broker;
    const QDir dir(broker.dir());
    const QString passwd = dir.filePath(QStringLiteral("passwd"));
    // Creates the broker's password file (-c) with the password taken from the command line (-b).
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {QStringLiteral("-b"), QStringLiteral("-c"), passwd,
                                QStringLiteral("ann"), QStringLiteral("pass word")}),
             0);
    // A broker started as root reads it as the user it changes to.
    QFile::setPermissions(passwd, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ExeOther);
    // Anonymous clients are turned away, so a connection shows that the user and the password were
    // really sent.
    QVERIFY(broker.start("allow_anonymous false\npassword_file " + QFile::encodeName(passwd) + "\n"));

    QTemporaryDir mine(tempBase() + QStringLiteral("/pw-XXXXXX"));
    QFile file(mine.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The line end is not part of the password: the broker knows it without one.
    file.write(password + '\n');
    file.close();
    // Mode 0600, since the program refuses a file that others may read.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    {
        // Destroyed at the end of the block, which puts the settings on disk before the panel
        // starts.
        QSettings settings(QDir(config).filePath(QStringLiteral("TQV318 User Interface - KPS902.ini")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("MQTT/User"), QStringLiteral("ann"));
        // The settings file outlives a row. Without the removal, an option row would still find
        // the path that the settings row left there.
        if (fromSettings)
            settings.setValue(QStringLiteral("MQTT/PasswordFile"), file.fileName());
        else
            settings.remove(QStringLiteral("MQTT/PasswordFile"));
    }
    Instrument ins;
    QVERIFY(ins.sim.start());
    Panel panel(true);
    QVERIFY(panel.start(ins.sim, broker.url(),
                        fromSettings ? QStringList()
                                     : QStringList{QStringLiteral("--mqtt-password-file"),
                                                   file.fileName()}));
    // The result is kept and checked after stop(), which collects the rest of the output. The
    // failure message and the search for the password then cover the whole run.
    const bool seen = panel.waitForOutput(expected);
    panel.stop();
    QVERIFY2(seen, panel.output.constData());
    // The password must not be printed, whether the broker took it or refused it.
    QVERIFY(!panel.output.contains(password));
}

// The test itself needs no GUI application: the row with a window opens it in the panel's own
// process.
QTEST_GUILESS_MAIN(tst_MqttSession)
#include "tst_mqttsession.moc"
