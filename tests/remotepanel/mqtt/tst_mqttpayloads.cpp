// The topics' JSON and the password file, without a broker.

#include "MqttCredentials.h"
#include "MqttOptions.h"
#include "MqttPayloads.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace remotepanel;
using namespace remotepanel::mqtt;

// Checks four plain functions behind the MQTT session: the URL parser, the display payload, the
// request parser and the password file reader. Qt Test calls a _data slot first and then runs the
// slot of the same name once per row, with QFETCH reading that row's columns. The cases share no
// state, so they can run alone or in any order.
class tst_MqttPayloads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void urls_data();
    void urls();
    void display();
    void goodRequests_data();
    void goodRequests();
    void passwordFile_data();
    void passwordFile();
};

void tst_MqttPayloads::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    // The URL names no port, so the scheme supplies it: 1883 here and 8883 for mqtts in the next
    // row.
    QTest::newRow("plain") << QStringLiteral("mqtt://broker.lab") << true << QStringLiteral("broker.lab") << 1883 << false;
    QTest::newRow("tls") << QStringLiteral("mqtts://broker.lab") << true << QStringLiteral("broker.lab") << 8883 << true;
    QTest::newRow("port") << QStringLiteral("mqtt://127.0.0.1:1884/") << true << QStringLiteral("127.0.0.1") << 1884 << false;
    // The brackets belong to the URL's syntax, so the host comes out as ::1 without them.
    QTest::newRow("IPv6") << QStringLiteral("mqtt://[::1]:1884") << true << QStringLiteral("::1") << 1884 << false;
    // From this row on the URL is refused. Host, port and tls are fillers, because urls() returns
    // before it reads them.
    QTest::newRow("user") << QStringLiteral("mqtt://ann@broker") << false << QString() << 0 << false;
    QTest::newRow("ws") << QStringLiteral("ws://broker") << false << QString() << 0 << false;
    QTest::newRow("no host") << QStringLiteral("mqtt://:1883") << false << QString() << 0 << false;
    QTest::newRow("query") << QStringLiteral("mqtt://broker?x=1") << false << QString() << 0 << false;
}

void tst_MqttPayloads::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    MqttOptions o;
    QString why;
    QCOMPARE(parseMqttUrl(url, &o, &why), ok);
    // The reason goes with the result: empty for a URL that is taken, filled for one that is
    // refused.
    QCOMPARE(why.isEmpty(), ok);
    if (!ok) return;
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QCOMPARE(o.host, host);
    QCOMPARE(int(o.port), port);
    QCOMPARE(o.tls, tls);
}

void tst_MqttPayloads::display()
{
    PanelDisplay d;
    // The bytes at index 8 and 9 are the display's own codes, not Latin-1: 0xDF has to come out as
    // ° and 0xF4 as Ω. Both lines are padded with spaces to 16 characters.
    d.line1 = "TQV318  \xDF\xF4";
    d.line2 = "Ready";
    // Binary 1001. The two set bits have to show up below as pass and faultShown, while fault
    // stays false.
    d.lamps = 9;
    d.blank = false;
    const QJsonObject o = QJsonDocument::fromJson(displayPayload(d, 17, QDateTime(QDate(2027, 1, 2), QTime(15, 4, 5, 123), Qt::UTC))).object();
    QCOMPARE(o.value(QStringLiteral("seq")).toInt(), 17);
    QCOMPARE(o.value(QStringLiteral("time")).toString(), QStringLiteral("2027-01-02T15:04:05.123Z"));
    QCOMPARE(o.value(QStringLiteral("line1")).toString(), QStringLiteral("TQV318  °Ω      "));
    QCOMPARE(o.value(QStringLiteral("line2")).toString(), QStringLiteral("Ready           "));
    // The raw code stays available beside the translated text, at the same index.
    QCOMPARE(o.value(QStringLiteral("codes1")).toArray().at(8).toInt(), 0xDF);
    QCOMPARE(o.value(QStringLiteral("bits")).toInt(), 9);
    const QJsonObject lamps = o.value(QStringLiteral("lamps")).toObject();
    QCOMPARE(lamps.value(QStringLiteral("pass")).toBool(), true);
    QCOMPARE(lamps.value(QStringLiteral("faultShown")).toBool(), true);
    QCOMPARE(lamps.value(QStringLiteral("fault")).toBool(), false);
    QCOMPARE(stateWord(LinkState::PortMissing), QStringLiteral("gone"));
    QCOMPARE(stateWord(LinkState::Online), QStringLiteral("open"));
}

void tst_MqttPayloads::goodRequests_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("kind");
    const QByteArray lease = "0123456789abcdef0123456789abcdef";
    QTest::newRow("take") << QStringLiteral("control") << QByteArray(R"({"op":"take","client":"lab-page.1","name":"Ann"})") << int(Request::Take);
    // The raw string stops after the opening quote of the lease value, so the lease and then the
    // closing quote and brace are appended.
    QTest::newRow("release") << QStringLiteral("control") << QByteArray(R"({"op":"release","lease":")" + lease + "\"}") << int(Request::Release);
    QTest::newRow("press") << QStringLiteral("key") << QByteArray(R"({"key":"left","action":"press","id":"k-1","lease":")" + lease + "\"}") << int(Request::Key);
    // An enquiry parses without a lease, unlike the release and key rows, which carry one.
    QTest::newRow("enquiry") << QStringLiteral("exchange") << QByteArray(R"({"block":"01M100","kind":"enquiry"})") << int(Request::Exchange);
}

void tst_MqttPayloads::goodRequests()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(int, kind);
    QString why;
    const auto r = parseRequest(topic, payload, &why);
    // Checked before r is dereferenced, and a failure prints the parser's own reason.
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(int(r->kind), kind);
}

void tst_MqttPayloads::passwordFile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refusal"); // empty: taken
    QTest::newRow("0600") << 0600 << QString();
    QTest::newRow("0400") << 0400 << QString();
    // One extra permission bit is enough for a refusal: read for the group here, read for others
    // in 0604, write for the group in 0620.
    QTest::newRow("0640") << 0640 << QStringLiteral("others may read or change it (mode 0640)");
    QTest::newRow("0604") << 0604 << QStringLiteral("(mode 0604)");
    QTest::newRow("0620") << 0620 << QStringLiteral("(mode 0620)");
    // No mode at all: passwordFile() takes a negative value as the sign to pass the folder itself.
    QTest::newRow("a folder") << -1 << QStringLiteral("not a regular file");
}

void tst_MqttPayloads::passwordFile()
{
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pw-XXXXXX"));
    QString path = dir.filePath(QStringLiteral("password"));
    if (mode < 0) {
        path = dir.path();
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The password is the first line without its CR LF. The space inside it stays, and the
        // second line is ignored.
        f.write("s3cret word\r\nsecond line\n");
        f.close();
        // Set after the content is written, and by chmod, so the umask has no say in the mode
        // under test.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    QByteArray password;
    QString why;
    const bool ok = readPasswordFile(path, &password, &why);
    if (refusal.isEmpty()) {
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(password, QByteArray("s3cret word"));
    } else {
        QVERIFY(!ok);
        QVERIFY2(why.contains(refusal), qPrintable(why));
        // The reason may end up in a log, so it must not quote the file's content.
        QVERIFY(!why.contains(QStringLiteral("s3cret")));
        QVERIFY(password.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_MqttPayloads)
#include "tst_mqttpayloads.moc"
