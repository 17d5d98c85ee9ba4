// The web front end's server on loopback, with real WebSockets and HTTP: who may watch, who may
// operate, and what a careless or hostile client gets (its connection closed, with a reason,
// and nothing else changed).

#include "LcdSurface.h"
#include "StoredSettings.h"
#include "WebAccess.h"
#include "WebProtocol.h"
#include "WebServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <memory>

using namespace remotepanel::web;

namespace {

// Thirty-two characters, the length storedToken() below expects of a made token. start() gives it
// to the server; hello() and the HTTP tests present it.
const QByteArray Token = "abcdefghijklmnopqrstuvwxyz012345";

// The panel's side, recording the keys that reach it.
class RecordingPanel : public PanelSource
{
public:
    // Sixteen characters a line. The lower literal is split after \xdf because a hex escape takes
    // every hex digit that follows, and the C would become part of it. The byte then stands at
    // index 4, where viewOpen() looks for it.
    DisplayState state{"TQV318     Ready", "23.5\xdf" "C   Fw 1.04", 1, {}};
    // In order of arrival, presses and releases alike, so a test can compare the whole list and
    // catch a key too many as well as one that never came.
    QStringList keys;

    DisplayState display() const override { return state; }
    QString displayText() const override { return QStringLiteral("TQV318     Ready\n"); }
    // 8 x 4 is the size snapshotNeedsToken() expects of the picture it gets back, so the two
    // change together.
    QImage snapshot() const override
    {
        QImage i(8, 4, QImage::Format_RGB32);
        i.fill(Qt::blue);
        return i;
    }
    void padKey(PadKey key, bool down, int modifiers) override
    {
        keys << QStringLiteral("pad %1 %2 %3").arg(padKeyName(key)).arg(down).arg(modifiers);
    }
    void keyboardKey(int code, bool down, int modifiers) override
    {
        keys << QStringLiteral("kbd %1 %2 %3").arg(code).arg(down).arg(modifiers);
    }
    // The state changes before the signal goes out, so a slot that calls display() at once already
    // reads the new line.
    void change(const QByteArray &upper)
    {
        state.upper = upper;
        Q_EMIT displayChanged();
    }
};

// A browser's end: every message it got, and how it was closed.
struct Peer
{
    // The origin goes out with the handshake, as a browser sends that of its page; the default is
    // empty.
    explicit Peer(const QString &origin = {}) : socket(origin) {}
    QWebSocket socket;
    QList<QJsonObject> got;

    // Messages are collected from before the socket opens, so one sent right behind the handshake
    // is not lost. True only says that the handshake is done: the server may still close the
    // connection after it, as in tooManyViewers().
    bool open(quint16 port, const QString &path = QStringLiteral("/ws"))
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &t) { got << QJsonDocument::fromJson(t.toUtf8()).object(); });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
        return connected.wait(5000);
    }
    void say(const QJsonObject &o)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }
    // Waits for a message of type t (after `from`) and returns it.
    QJsonObject waitFor(const QString &t, qsizetype *from = nullptr)
    {
        // Messages of other types are passed over, and a match moves *from just behind itself.
        // With welcome, control and display received and *from at 0, waiting for display returns
        // the third and leaves 3, so the next call can only find a later one. Without `from` the
        // search covers everything since the connection opened.
        qsizetype start = from ? *from : 0;
        QJsonObject found;
        const bool ok = QTest::qWaitFor([&] {
            for (qsizetype i = start; i < got.size(); ++i)
                if (got[i].value(QLatin1String("t")).toString() == t) {
                    found = got[i];
                    if (from) *from = i + 1;
                    return true;
                }
            return false;
        }, 5000);
        // After 5 s without a match the object is empty and *from has not moved; callers test
        // isEmpty().
        return ok ? found : QJsonObject();
    }
    bool waitClosed()
    {
        // The state is looked at first because a close already seen sends no second signal, and
        // the spy would wait out its 5 s for nothing.
        return socket.state() == QAbstractSocket::UnconnectedState ||
               QSignalSpy(&socket, &QWebSocket::disconnected).wait(5000);
    }
};

QJsonObject hello(const QByteArray &token = Token)
{
    QJsonObject o{{QLatin1String("t"), QLatin1String("hello")}};
    // An empty token leaves the member out altogether: hello({}) is a browser that has none, not
    // one that sends an empty one.
    if (!token.isEmpty()) o.insert(QLatin1String("token"), QString::fromLatin1(token));
    return o;
}

QJsonObject pad(const char *key, bool down)
{
    return {{QLatin1String("t"), QLatin1String("pad")}, {QLatin1String("key"), QLatin1String(key)},
            {QLatin1String("down"), down}, {QLatin1String("mods"), 0}};
}

// For messages that are their type alone, such as take and release; exec serves as a type the
// server does not know.
QJsonObject type(const char *t)
{
    return {{QLatin1String("t"), QLatin1String(t)}};
}

} // namespace

// Tests that need a server build a new one with start(), talk to it through Peer, a bare
// QTcpSocket or get(), and judge by what the client receives and by what panel->keys has recorded.
class tst_WebServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingPanel> panel;
    // Built on a reference to the panel, so it must go first: declared after the panel, it is
    // destroyed before it, and cleanup() keeps the same order.
    std::unique_ptr<WebServer> server;

    // The limits are arguments so that a test can make one of them small while the others stay out
    // of its way: connectionLimit() leaves the request deadline at 10 s, longer than each of its 5
    // s waits.
    void start(bool viewOpen = false, int maxClients = 8, int maxConnections = 64,
               int requestTimeoutMs = 10000)
    {
        panel = std::make_unique<RecordingPanel>();
        WebSettings s;
        s.token = Token;
        s.viewOpen = viewOpen;
        s.maxClients = maxClients;
        s.maxConnections = maxConnections;
        s.helloTimeoutMs = 2000;
        s.requestTimeoutMs = requestTimeoutMs;
        server = std::make_unique<WebServer>(*panel, s);
        // An empty string is success; clients then ask port() where to connect.
        QCOMPARE(server->listen(), QString());
    }

    // Each call has its own QNetworkAccessManager, so no connection is kept and reused between
    // calls, and each one needs a place at the server afresh. On a timeout *status is left as it
    // was, which is why callers start it at 0.
    QByteArray get(const QString &path, int *status, const QByteArray &bearer = {})
    {
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path)));
        if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer);
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        if (!done.wait(5000)) return {};
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return reply->readAll();
    }

private Q_SLOTS:
    // QTest runs this after each data row, failed ones included, so no connection or recorded key
    // reaches the next.
    void cleanup()
    {
        server.reset();
        panel.reset();
    }

    // A row is a connection's origin, path and messages, with the close code and the start of the
    // reason it must get. Where something follows `ok`, the hello is good and the later message is
    // what gets refused. The origin rows send a good hello too, so only the origin can be the
    // cause.
    void refused_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");

        const auto json = [](const QJsonObject &o) {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        };
        const QString ok = json(hello());
        QTest::newRow("page of another site") << "http://evil.example" << "/ws" << QStringList{ok} << 1008 << "origin not allowed";
        // Same host, different port: the origin has to match in its port as well.
        QTest::newRow("another port of this host") << "http://127.0.0.1:1" << "/ws" << QStringList{ok} << 1008 << "origin not allowed";
        // As long as the real token and different only in its first character, so a check of the
        // length alone would let it through.
        QTest::newRow("wrong token") << "" << "/ws" << QStringList{json(hello("x" + Token.mid(1)))} << 1008 << "wrong token";
        QTest::newRow("no token, viewing closed") << "" << "/ws" << QStringList{json(hello({}))} << 1008 << "viewing needs the token";
        QTest::newRow("key before hello") << "" << "/ws" << QStringList{json(pad("up", true))} << 1008 << "hello first";
        QTest::newRow("not JSON") << "" << "/ws" << QStringList{ok, QStringLiteral("{\"t\":")} << 1007 << "malformed message";
        QTest::newRow("unknown type") << "" << "/ws" << QStringList{ok, json(type("exec"))} << 1007 << "malformed message";
        QTest::newRow("unknown key") << "" << "/ws" << QStringList{ok, json(pad("power", true))} << 1007 << "malformed message";
        QTest::newRow("modifiers out of range") << "" << "/ws" << QStringList{ok, json({{QLatin1String("t"), QLatin1String("kbd")}, {QLatin1String("code"), 38}, {QLatin1String("down"), true}, {QLatin1String("mods"), 9}})} << 1007 << "malformed message";
        // The empty reason matches whatever comes, since refused() compares with startsWith();
        // here the code alone decides.
        QTest::newRow("oversized") << "" << "/ws" << QStringList{ok, QString(4096, u'x')} << 1009 << "";
        QTest::newRow("hello twice") << "" << "/ws" << QStringList{ok, ok} << 1008 << "hello twice";
        // refused() has a branch of its own for this path and only waits for the close: no message
        // is sent, and code and reason are not compared.
        QTest::newRow("other path") << "" << "/" << QStringList{} << 1008 << "not a WebSocket address";
        QStringList flood{ok};
        // With the hello that makes 81 messages in one go, none of them malformed: it is their
        // number that closes the connection.
        for (int i = 0; i < 80; ++i) flood << json(type("release"));
        QTest::newRow("too many messages") << "" << "/ws" << flood << 1008 << "too many messages";
    }

    // Each refusal closes that one connection with its reason; the operator and the panel
    // are untouched.
    void refused()
    {
        QFETCH(QString, origin);
        QFETCH(QString, path);
        QFETCH(QStringList, messages);
        QFETCH(int, code);
        QFETCH(QString, reason);
        start();
        Peer op;
        QVERIFY(op.open(server->port()));
        op.say(hello());
        op.say(type("take"));
        // Control must be op's before the bad connection starts, or the last check would not show
        // that an operator keeps it. `you` in the latest message tells a browser that it is the
        // operator itself.
        QVERIFY(QTest::qWaitFor([&] {
            return !op.got.isEmpty() && op.got.last().value(QLatin1String("you")).toBool();
        }, 5000));

        Peer bad(origin);
        if (path == QLatin1String("/")) {
            // Answered over HTTP: the handshake never completes.
            bad.socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server->port())));
            QVERIFY(bad.waitClosed());
        } else {
            QVERIFY(bad.open(server->port(), path));
            // Sent without waiting for answers: the server may close on an early message while
            // later ones are still on their way.
            for (const QString &m : messages)
                bad.socket.sendTextMessage(m);
            QVERIFY(bad.waitClosed());
            QCOMPARE(int(bad.socket.closeCode()), code);
            // Only the beginning is compared, so the server may add detail behind it.
            QVERIFY2(bad.socket.closeReason().startsWith(reason), qPrintable(bad.socket.closeReason()));
        }
        QVERIFY(panel->keys.isEmpty());

        // The operator still operates.
        op.say(pad("down", true));
        // The whole list is compared next, so a key of the refused connection that came through
        // late would show as well.
        QVERIFY(QTest::qWaitFor([&] { return !panel->keys.isEmpty(); }, 5000));
        QCOMPARE(panel->keys, QStringList{QStringLiteral("pad down 1 0")});
        QCOMPARE(op.socket.state(), QAbstractSocket::ConnectedState);
    }

    // One operator at a time: a viewer's key is refused with a reason, "Take control" passes
    // control on and tells the one who had it, and leaving frees it.
    void oneOperator()
    {
        start();
        Peer a, b;
        QVERIFY(a.open(server->port()));
        QVERIFY(b.open(server->port()));
        a.say(hello());
        b.say(hello());
        // ai and bi mark how far each browser's messages have been read. Set to got.size(), they
        // make the next waitFor() ignore all that came before.
        qsizetype ai = 0, bi = 0;
        QVERIFY(!a.waitFor(QStringLiteral("welcome"), &ai).isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("welcome"), &bi).isEmpty());

        a.say(type("take"));
        // b must have heard of a's control before the keys are sent, or b's key might be judged
        // while nobody had it. The names follow the order of opening: a is Browser 1, b is Browser
        // 2.
        QVERIFY(QTest::qWaitFor([&] { return !b.got.isEmpty() && b.got.last().value(QLatin1String("operator")).toString().startsWith(QLatin1String("Browser 1")); }, 5000));
        a.say(pad("enter", true));
        b.say(pad("reset", true));
        // No event loop has run since say(), so the answer cannot be in the list yet and still
        // lies ahead of this mark.
        bi = b.got.size();
        const QJsonObject refusal = b.waitFor(QStringLiteral("refused"), &bi);
        QVERIFY2(refusal.value(QLatin1String("reason")).toString().contains(QLatin1String("take control")), qPrintable(refusal.value(QLatin1String("reason")).toString()));
        QVERIFY(QTest::qWaitFor([&] { return !panel->keys.isEmpty(); }, 5000));
        // b already has its refusal, so its reset has been dealt with and would stand here had it
        // been let through.
        QCOMPARE(panel->keys, QStringList{QStringLiteral("pad enter 1 0")});

        // a holds Down when b takes control: the panel must not go on repeating it.
        a.say(pad("down", true));
        QVERIFY(QTest::qWaitFor([&] { return panel->keys.size() == 2; }, 5000));
        ai = a.got.size();
        b.say(type("take"));
        const QJsonObject told = a.waitFor(QStringLiteral("notice"), &ai);
        QVERIFY2(told.value(QLatin1String("text")).toString().contains(QLatin1String("Browser 2")), qPrintable(told.value(QLatin1String("text")).toString()));
        a.say(pad("up", true));
        QVERIFY(!a.waitFor(QStringLiteral("refused"), &ai).isEmpty());
        b.say(pad("escape", true));
        // Four in all: enter, down, the release of down, and escape. No browser sent that release;
        // the server makes it when control passes. The up that a sent after the notice would be a
        // fifth.
        QVERIFY(QTest::qWaitFor([&] { return panel->keys.size() == 4; }, 5000));
        // mid(1) leaves out the enter already compared above.
        QCOMPARE(panel->keys.mid(1), (QStringList{QStringLiteral("pad down 1 0"),
                                                  QStringLiteral("pad down 0 0"),
                                                  QStringLiteral("pad escape 1 0")}));

        // The operator's page goes: control is free.
        ai = a.got.size();
        b.socket.close();
        QJsonObject control;
        // Other control messages may come before the one wanted. Each pass takes the next, since
        // waitFor() moves ai along, until one names no operator.
        QVERIFY(QTest::qWaitFor([&] {
            control = a.waitFor(QStringLiteral("control"), &ai);
            return !control.isEmpty() && control.value(QLatin1String("operator")).toString().isEmpty();
        }, 5000));
        // a alone is left, and it counts as a viewer.
        QCOMPARE(control.value(QLatin1String("viewers")).toInt(), 1);
    }

    // With viewing open, a browser without the token watches the live display but cannot
    // take control.
    void viewOpen()
    {
        start(true);
        Peer v;
        QVERIFY(v.open(server->port()));
        v.say(hello({}));
        qsizetype i = 0;
        QVERIFY(!v.waitFor(QStringLiteral("welcome"), &i).value(QLatin1String("mayOperate")).toBool());
        const QJsonObject first = v.waitFor(QStringLiteral("display"), &i);
        // One number for each character, 16 for the full line. Sent as numbers, the byte 0xDF
        // arrives as 223 whatever the text encoding.
        QCOMPARE(first.value(QLatin1String("upper")).toArray().size(), 16);
        QCOMPARE(first.value(QLatin1String("lower")).toArray().at(4).toInt(), 0xDF);
        panel->change("Setup 1/4");
        const QJsonObject next = v.waitFor(QStringLiteral("display"), &i);
        // "Setup 1/4" has 9 characters and 9 numbers arrive: a short line is not padded to 16.
        QCOMPARE(next.value(QLatin1String("upper")).toArray().size(), 9);
        v.say(type("take"));
        QCOMPARE(v.waitFor(QStringLiteral("refused"), &i).value(QLatin1String("reason")).toString(), QStringLiteral("operating needs the token"));
    }

    void tooManyViewers()
    {
        start(false, 2);
        Peer a, b, c;
        QVERIFY(a.open(server->port()));
        QVERIFY(b.open(server->port()));
        // c's handshake succeeds and the refusal follows as a close, so the client can read its
        // code and reason. Nobody has said hello yet: a place is taken by connecting, not by
        // greeting.
        QVERIFY(c.open(server->port()));
        QVERIFY(c.waitClosed());
        // WebSocket leaves the codes from 4000 to 4999 to applications, so a page can tell this
        // refusal from a standard one.
        QCOMPARE(int(c.socket.closeCode()), 4013);
        QCOMPARE(c.socket.closeReason(), QStringLiteral("too many viewers"));
        // A place freed is a place again.
        a.socket.close();
        // The server has to see the close before the place is free; connecting sooner could meet
        // the full house again.
        QVERIFY(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 5000));
        Peer d;
        QVERIFY(d.open(server->port()));
        d.say(hello());
        QVERIFY(!d.waitFor(QStringLiteral("welcome")).isEmpty());
    }

    // Connections that never finish a request hold a place each, never more than the limit;
    // a place freed serves the page again.
    void connectionLimit()
    {
        start(false, 8, 3);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 3; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, server->port());
            QVERIFY(idle.back()->waitForConnected(5000));
            idle.back()->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and never the end
        }
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(extra.waitForConnected(5000));
        // Connecting works past the limit too, since the system completes it for a listening
        // socket; the refusal is the cut that follows. It must come within 5 s while the request
        // deadline is 10 s, so the deadline cannot be the cause.
        QSignalSpy cut(&extra, &QTcpSocket::disconnected);
        QVERIFY(cut.wait(5000));
        idle.front()->abort();
        idle.erase(idle.begin());
        int status = 0;
        // Asked repeatedly because the server notices the freed place a little later; an attempt
        // refused until then gives no 200.
        QVERIFY(QTest::qWaitFor([&] { get(QStringLiteral("/layout.json"), &status); return status == 200; }, 5000));
    }

    // A connection that never finishes its request is cut at its deadline and frees its place;
    // a WebSocket, past the same deadline, is a WebSocket's and stays.
    void stalledRequestsAreCut()
    {
        // Two places and a deadline of 300 ms: the viewer takes one place, the stalled request the
        // other.
        start(false, 8, 2, 300);
        Peer viewer;
        QVERIFY(viewer.open(server->port()));
        viewer.say(hello());
        QVERIFY(!viewer.waitFor(QStringLiteral("welcome")).isEmpty());
        QTcpSocket stalled;
        // Watching starts before the connection does, so the cut cannot slip by unseen.
        QSignalSpy cut(&stalled, &QTcpSocket::disconnected);
        stalled.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(stalled.waitForConnected(5000));
        stalled.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QVERIFY(cut.wait(5000));
        // Both places were taken; the freed one serves the page.
        int status = 0;
        QVERIFY(QTest::qWaitFor([&] { get(QStringLiteral("/layout.json"), &status); return status == 200; }, 5000));
        // The viewer connected before the stalled socket did, so by the time that one was cut the
        // viewer was past 300 ms as well. The display message below shows that the connection
        // still carries data, which its state alone would not.
        QCOMPARE(viewer.socket.state(), QAbstractSocket::ConnectedState);
        qsizetype from = viewer.got.size();
        panel->change("Still here");
        QVERIFY(!viewer.waitFor(QStringLiteral("display"), &from).isEmpty());
    }

    // More than the read buffer without a complete request: 413, seen by the client rather
    // than a reset.
    void oversizedRequestIsRefused()
    {
        start();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(client.waitForConnected(5000));
        // 204800 bytes in one header and no blank line behind it, so the request is never
        // complete.
        client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(200 * 1024, 'a'));
        QByteArray answer;
        QVERIFY(QTest::qWaitFor([&] {
            // Read before the state is checked, so an answer that arrives together with the close
            // is still collected.
            answer += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
        }, 5000));
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(80).constData());
        QVERIFY(client.state() == QAbstractSocket::UnconnectedState ||
                QSignalSpy(&client, &QTcpSocket::disconnected).wait(5000));
    }

    // On loopback, a Host that is not a loopback name is a page of another site whose name was
    // pointed at 127.0.0.1: nothing is served to it, with or without the token.
    void foreignHostIsRefused_data()
    {
        // The token rows carry the right token and still expect 421: it does not make up for the
        // Host. An empty host means that the header is left out, not sent empty.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("page, rebound name") << QByteArray("attacker.example") << QByteArray("/") << 421;
        QTest::newRow("script, rebound name") << QByteArray("attacker.example:80") << QByteArray("/panel.js") << 421;
        QTest::newRow("snapshot with token") << QByteArray("attacker.example") << QByteArray("/snapshot.png?token=" + Token) << 421;
        QTest::newRow("display with token") << QByteArray("attacker.example") << QByteArray("/display.txt?token=" + Token) << 421;
        QTest::newRow("no host") << QByteArray() << QByteArray("/") << 421;
        QTest::newRow("loopback address") << QByteArray("127.0.0.1") << QByteArray("/") << 200;
        QTest::newRow("localhost") << QByteArray("localhost") << QByteArray("/display.txt?token=" + Token) << 200;
    }
    void foreignHostIsRefused()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        start();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(client.waitForConnected(5000));
        // Written by hand because get() would take the Host from its URL, which names 127.0.0.1.
        QByteArray request = "GET " + path + " HTTP/1.1\r\n";
        if (!host.isEmpty()) request += "Host: " + host + "\r\n";
        client.write(request + "\r\n");
        QByteArray answer;
        QVERIFY(QTest::qWaitFor([&] {
            answer += client.readAll();
            return answer.contains("\r\n\r\n");
        }, 5000));
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '),
                 answer.left(80).constData());
        // TQV318 stands in the panel's upper line and in displayText(), so finding it would mean
        // that display text came with the refusal.
        if (status != 200) QVERIFY(!answer.contains("TQV318"));
    }

    // What shows the live panel, as picture or text, needs the token, in a bearer header or in the
    // query. The page and its art are served without one.
    void snapshotNeedsToken_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bearer");
        QTest::addColumn<int>("status");
        QTest::newRow("snapshot without") << "/snapshot.png" << QByteArray() << 401;
        QTest::newRow("snapshot wrong") << "/snapshot.png" << QByteArray("nope") << 401;
        QTest::newRow("snapshot") << "/snapshot.png" << Token << 200;
        QTest::newRow("text without") << "/display.txt" << QByteArray() << 401;
        QTest::newRow("text") << "/display.txt" << Token << 200;
        QTest::newRow("text, token in query") << QStringLiteral("/display.txt?token=") + QString::fromLatin1(Token) << QByteArray() << 200;
        QTest::newRow("page") << "/" << QByteArray() << 200;
        QTest::newRow("art") << "/art/lamp-pass-1.png" << QByteArray() << 200;
        // The encoded slashes keep this a single path segment, so the client does not resolve the
        // dots itself and the server gets the name as written.
        QTest::newRow("unknown art") << "/art/..%2Fetc%2Fpasswd" << QByteArray() << 404;
        QTest::newRow("ws over plain HTTP") << "/ws" << QByteArray() << 426;
    }

    void snapshotNeedsToken()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bearer);
        QFETCH(int, status);
        start();
        int got = 0;
        const QByteArray body = get(path, &got, bearer);
        QCOMPARE(got, status);
        // A body that is no image would give an empty size, so this checks the decoding as well as
        // the 8 x 4 of RecordingPanel.
        if (status == 200 && path.startsWith(QLatin1String("/snapshot")))
            QCOMPARE(QImage::fromData(body).size(), QSize(8, 4));
    }

    // The token is made once and kept; the settings file holding it is its owner's alone, and
    // keeps what else it holds.
    void storedToken()
    {
        // This is the file the settings code itself uses wherever the test runs, and the test
        // deletes and rewrites it.
        const QString path = StoredSettings::filePath();
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // The start has one of each: a token of five characters to be replaced, an unrelated
            // Port to be kept, and read rights for everyone to be taken away. The block closes the
            // file before storedToken() gets to it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Settings]\nPort=3\nWeb Token=short\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        QString why;
        // Qualified because the test method of the same name hides the function inside this class.
        const QByteArray first = remotepanel::web::storedToken(&why);
        QCOMPARE(why, QString());
        QCOMPARE(first.size(), 32); // a malformed stored one is replaced
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
        QCOMPARE(StoredSettings::GetSetting(StoredSettings::SettingsApp, StoredSettings::SettingsSection, QStringLiteral("Port"), {}), QStringLiteral("3"));
        // The same token again: the first call kept the one it made instead of only returning it.
        QCOMPARE(remotepanel::web::storedToken(&why), first);

        // A new file is made for its owner only from the start.
        QVERIFY(QFile::remove(path));
        const QByteArray fresh = remotepanel::web::storedToken(&why);
        // With the file gone the old token is gone too, so no copy in the process outlives it.
        QVERIFY(fresh != first);
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // The page lights the dots the window lights: the served geometry is the window's own.
    void lcdGeometry_data()
    {
        // dpr is text because it goes into the query as it stands: abc is no number and falls back
        // to 1, while 1e9 is one and is held to 4.
        QTest::addColumn<QString>("dpr");
        QTest::addColumn<double>("expected");
        QTest::newRow("1") << "1" << 1.0;
        QTest::newRow("1.5") << "1.5" << 1.5;
        QTest::newRow("2") << "2" << 2.0;
        QTest::newRow("nonsense") << "abc" << 1.0;
        QTest::newRow("huge") << "1e9" << 4.0;
    }

    void lcdGeometry()
    {
        QFETCH(QString, dpr);
        QFETCH(double, expected);
        start();
        int status = 0;
        const QJsonObject lcd = QJsonDocument::fromJson(get(QStringLiteral("/lcd.json?dpr=") + dpr, &status)).object();
        QCOMPARE(status, 200);
        QCOMPARE(lcd.value(QLatin1String("dpr")).toDouble(), expected);
        // Both are pairs, horizontal first: the step from one dot to the next, and the size of a
        // dot.
        const QJsonArray pitch = lcd.value(QLatin1String("pitch")).toArray();
        const QJsonArray dot = lcd.value(QLatin1String("dot")).toArray();
        for (int line = 0; line < 2; ++line)
            for (int cell = 0; cell < 16; ++cell) {
                const QJsonArray o = lcd.value(QLatin1String("cells")).toArray()[line].toArray()[cell].toArray();
                // A page places a dot at the cell's origin plus column and row times the pitch.
                // The corners of the 5 x 8 cell are enough to check: a pitch one pixel off is 4
                // pixels out at column 4 and 7 at row 7.
                for (int row : {0, 7})
                    for (int column : {0, 4}) {
                        const QRect want = remotepanel::LcdSurface::dotPixels(line, cell, row, column, expected);
                        const QRect page(o[0].toInt() + column * pitch[0].toInt(), o[1].toInt() + row * pitch[1].toInt(), dot[0].toInt(), dot[1].toInt());
                        QCOMPARE(page, want);
                    }
            }
        // One glyph for each value a display byte can have.
        QCOMPARE(lcd.value(QLatin1String("glyphs")).toArray().size(), 256);
    }
};

QTEST_MAIN(tst_WebServer)
#include "tst_webserver.moc"
