// What every link promises the bus object, one table over the serial port (a pseudo-terminal) and
// the socket (a loopback peer): it opens, what is written reaches the peer, what the peer sends
// is announced and taken, a peer that goes is noticed, and a closed link takes nothing more; after
// a fault it is re-initialised, and it comes back once its peer is there again, telling its owner
// each step. A new link gets a rig here and runs the same rows.

#include "PtyPeer.h"
#include "TestClock.h"
#include "transport/SerialLink.h"
#include "transport/SocketLink.h"

#include <QLoggingCategory>
#include <buslink/enums.h>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>

Q_LOGGING_CATEGORY(lcBusTransport, "buslink.transport", QtWarningMsg)

using namespace buslink;

namespace {

// One link with a peer at its far end that the test plays.
class Rig
{
public:
    virtual ~Rig() = default;
    virtual Transport &link() = 0;
    // Opens the link and waits until its peer is there.
    virtual bool open() = 0;
    virtual void peerWrite(const QByteArray &bytes) = 0;
    // Waits for count characters at the peer and takes what came.
    virtual QByteArray peerRead(int count) = 0;
    virtual void peerGone() = 0;
    // The peer is there to be reached again, as a new one; false when it could not be made.
    virtual bool peerBack() = 0;
    // The peer cannot be reached at all from now on.
    virtual void peerAway() = 0;
    // Whether the peer has been reached anew since it was first (a new connection).
    virtual bool reachedAnew() = 0;
    // A peer gone cannot be reached until peerBack (a device unplugged); otherwise it can at once
    // (a server that still listens).
    virtual bool awayUntilBack() const = 0;

    // Waits for the link's notification, then takes what arrived until count characters came.
    QByteArray takeAnnounced(int count)
    {
        QByteArray got;
        while (got.size() < count) {
            if (!QTest::qWaitFor([this] { return announced > 0; }, 5000)) break;
            announced = 0;
            char buf[64];
            for (qsizetype n; (n = link().take(buf, sizeof buf)) > 0;)
                got.append(buf, n);
        }
        return got;
    }
    int announced = 0;

protected:
    QObject host;
};

class SerialRig final : public Rig
{
public:
    SerialRig()
    {
        m_link.setActivityHandler([this] { ++announced; });
    }
    Transport &link() override { return m_link; }
    bool open() override
    {
        m_link.configure({QStringLiteral("9600,N,8,1"), true});
        return m_peer.isValid() && m_link.setPortNumber(1) &&
               m_link.settings() == QStringLiteral("9600,N,8,1") && m_link.open();
    }
    void peerWrite(const QByteArray &bytes) override { peer().write(bytes); }
    QByteArray peerRead(int count) override { return peer().waitForBytes(count); }
    void peerGone() override { peer().hangUp(); }
    bool peerBack() override
    {
        // Another device under the same number, as an adapter plugged in again.
        m_back = std::make_unique<testsupport::PtyPeer>(m_map, 1);
        return m_back->isValid();
    }
    void peerAway() override { peer().hangUp(); }
    bool reachedAnew() override { return m_back && m_back->opens() > 0; }
    bool awayUntilBack() const override { return true; }

private:
    testsupport::PtyPeer &peer() { return m_back ? *m_back : m_peer; }

    testsupport::PortMap m_map;
    testsupport::PtyPeer m_peer{m_map, 1};
    std::unique_ptr<testsupport::PtyPeer> m_back;
    SerialLink m_link{&host};
};

class SocketRig final : public Rig
{
public:
    SocketRig()
    {
        m_link.setActivityHandler([this] { ++announced; });
    }
    Transport &link() override { return m_link; }
    bool open() override
    {
        if (!m_server.listen(QHostAddress::LocalHost)) return false;
        m_link.configure({TCP, QStringLiteral("127.0.0.1"), int16_t(m_server.serverPort()), 5000});
        if (!m_link.open()) return false;
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(5000))
            return false;
        m_peer.reset(m_server.nextPendingConnection());
        return m_peer != nullptr;
    }
    void peerWrite(const QByteArray &bytes) override
    {
        m_peer->write(bytes);
        m_peer->flush();
    }
    QByteArray peerRead(int count) override
    {
        QByteArray got;
        while (got.size() < count && (m_peer->bytesAvailable() > 0 || m_peer->waitForReadyRead(5000)))
            got += m_peer->readAll();
        return got;
    }
    void peerGone() override { m_peer->close(); }
    bool peerBack() override { return m_server.isListening(); }
    bool awayUntilBack() const override { return false; }
    void peerAway() override
    {
        m_server.close();
        m_peer->close();
    }
    bool reachedAnew() override
    {
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(5000))
            return false;
        m_peer.reset(m_server.nextPendingConnection());
        return m_peer != nullptr;
    }

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_peer;
    SocketLink m_link{&host};
};

enum class Case { Open, Write, ReadBack, PeerGone, Close, Reinitialise, Recover, GiveUp };

// The link's owner: writes down each step it hears of, and reacts as the rig wants.
class Steps final : public Transport::Owner
{
public:
    void unavailable() override { step(QStringLiteral("unavailable")); }
    void freshInput() override { step(QStringLiteral("fresh input")); }
    void connecting() override { step(QStringLiteral("connecting")); }
    void opened(bool open) override { step(open ? QStringLiteral("open") : QStringLiteral("not open")); }
    void lineTaken() override { step(QStringLiteral("line taken")); }
    void closed() override { step(QStringLiteral("closed")); }
    bool givingUp() override { return giveUpAfter >= 0 && passes() >= giveUpAfter; }

    // The opens that ended, well or not.
    int passes() const
    {
        return int(heard.count(QStringLiteral("open")) + heard.count(QStringLiteral("not open")) +
                   heard.count(QStringLiteral("unavailable")));
    }

    QStringList heard;
    std::function<void(const QString &)> onStep;
    int giveUpAfter = -1;

private:
    void step(const QString &what)
    {
        heard << what;
        if (onStep) onStep(what);
    }
};

std::unique_ptr<Rig> makeRig(const QString &kind)
{
    if (kind == QLatin1String("serial")) return std::make_unique<SerialRig>();
    return std::make_unique<SocketRig>();
}

} // namespace

class tst_LinkContract : public QObject
{
    Q_OBJECT
    // A write on a closed socket would wait out its time for nothing.
    testsupport::TestClock m_clock;

private Q_SLOTS:
    void init() { m_clock.skipWaits = false; }
    void contract_data();
    void contract();
};

void tst_LinkContract::contract_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Case>("what");
    for (const char *kind : {"serial", "socket"}) {
        const QString k = QString::fromLatin1(kind);
        const auto row = [&](const char *name, Case c) {
            QTest::addRow("%s: %s", kind, name) << k << c;
        };
        row("open", Case::Open);
        row("write", Case::Write);
        row("read back", Case::ReadBack);
        row("peer gone", Case::PeerGone);
        row("close", Case::Close);
        row("re-initialise", Case::Reinitialise);
        row("recover after the peer was gone", Case::Recover);
        row("recovery given up", Case::GiveUp);
    }
}

void tst_LinkContract::contract()
{
    QFETCH(QString, kind);
    QFETCH(Case, what);
    const std::unique_ptr<Rig> rig = makeRig(kind);
    Transport &link = rig->link();
    QVERIFY(rig->open());
    QCOMPARE(link.isOpen(), std::optional<bool>(true));
    char buf[64];
    switch (what) {
    case Case::Open:
        // Nothing has come: nothing to take, nothing left unsent.
        QCOMPARE(link.take(buf, sizeof buf), qsizetype(0));
        QCOMPARE(link.unsent(), std::optional<int>(0));
        break;
    case Case::Write:
        QCOMPARE(link.write("01M101\x05", 1000, false), Transport::WriteResult::Written);
        QCOMPARE(rig->peerRead(7), QByteArray("01M101\x05"));
        QVERIFY(QTest::qWaitFor([&] { return link.unsent() == std::optional<int>(0); }, 5000));
        break;
    case Case::ReadBack: {
        rig->peerWrite("a1\x03x");
        QCOMPARE(rig->takeAnnounced(4), QByteArray("a1\x03x"));
        // Taken once: nothing is handed over twice.
        QCOMPARE(link.take(buf, sizeof buf), qsizetype(0));
        break;
    }
    case Case::PeerGone: {
        rig->peerGone();
        // The link tells: it is no longer open, a take fails, or a write does not go.
        const auto told = [&] {
            return link.isOpen() != std::optional<bool>(true) || link.take(buf, 1) < 0;
        };
        QVERIFY(QTest::qWaitFor(told, 2000) || link.write("x", 1000, true) != Transport::WriteResult::Written);
        break;
    }
    case Case::Close:
        link.close();
        QVERIFY(link.isOpen() != std::optional<bool>(true));
        m_clock.skipWaits = true;
        QVERIFY(link.write("x", 1000, true) != Transport::WriteResult::Written);
        QVERIFY(link.take(buf, sizeof buf) <= 0);
        break;
    case Case::Reinitialise: {
        // An open link that can be opened again is (a new connection); one that cannot stays as
        // it is. Either way it is open afterwards and carries what is written.
        Steps steps;
        QCOMPARE(link.reinitialise(steps), Transport::Opened::Yes);
        QCOMPARE(steps.heard.last(), QStringLiteral("open"));
        QCOMPARE(link.isOpen(), std::optional<bool>(true));
        if (link.reopens())
            QVERIFY(rig->reachedAnew());
        else
            QCOMPARE(steps.heard, QStringList{QStringLiteral("open")});
        QCOMPARE(link.write("01M101\x05", 1000, false), Transport::WriteResult::Written);
        QCOMPARE(rig->peerRead(7), QByteArray("01M101\x05"));
        break;
    }
    case Case::Recover: {
        rig->peerGone();
        // The peer is back once the first pass has found it away, if a pass does.
        Steps steps;
        bool back = false;
        steps.onStep = [&](const QString &what) {
            if (what == QLatin1String("unavailable") || what == QLatin1String("not open"))
                back = rig->peerBack();
        };
        QCOMPARE(link.recover(steps), Transport::Opened::Yes);
        QCOMPARE(steps.heard.first(), QStringLiteral("closed"));
        QVERIFY2(steps.heard.contains(QStringLiteral("open")), qPrintable(steps.heard.join(u',')));
        // A pass that found the peer away, then one that found it back.
        QCOMPARE(steps.passes(), rig->awayUntilBack() ? 2 : 1);
        QCOMPARE(back, rig->awayUntilBack());
        QCOMPARE(link.isOpen(), std::optional<bool>(true));
        QVERIFY(rig->reachedAnew());
        QCOMPARE(link.write("01M100\x05", 1000, false), Transport::WriteResult::Written);
        QCOMPARE(rig->peerRead(7), QByteArray("01M100\x05"));
        break;
    }
    case Case::GiveUp: {
        rig->peerAway();
        Steps steps;
        steps.giveUpAfter = 2;
        m_clock.skipWaits = true;
        QCOMPARE(link.recover(steps), Transport::Opened::No);
        QCOMPARE(steps.passes(), 2);
        QVERIFY(!steps.heard.contains(QStringLiteral("open")));
        QVERIFY(link.isOpen() != std::optional<bool>(true));
        break;
    }
    }
}

QTEST_GUILESS_MAIN(tst_LinkContract)
#include "tst_linkcontract.moc"
