#pragma once

// The instrument's side of a pseudo-terminal for protocol tests: collects each complete block (or
// master/slave line) the client writes and answers it with whatever the test's script says.

#include "BlockSplitter.h"
#include "PtyPeer.h"

#include <QByteArray>
#include <QList>
#include <functional>

class Instrument : public QObject
{
    Q_OBJECT
public:
    using Script = std::function<QByteArray(const QByteArray &block)>;

    explicit Instrument(testsupport::PtyPeer &peer) : m_peer(peer)
    {
        connect(&peer, &testsupport::PtyPeer::received, this, &Instrument::onBytes);
    }

    void answer(Script script) { m_script = std::move(script); }
    // Answers every block with the same bytes.
    void answerAll(const QByteArray &reply)
    {
        m_script = [reply](const QByteArray &) { return reply; };
    }

    QList<QByteArray> blocks;

Q_SIGNALS:
    void block(const QByteArray &bytes);

private:
    void onBytes(const QByteArray &bytes)
    {
        m_pending += bytes;
        for (;;) {
            const qsizetype end = blockEnd();
            if (end < 0) return;
            const QByteArray b = m_pending.left(end);
            m_pending.remove(0, end);
            blocks.append(b);
            Q_EMIT block(b);
            if (m_script) {
                const QByteArray reply = m_script(b);
                if (!reply.isEmpty()) m_peer.write(reply);
            }
        }
    }

    qsizetype blockEnd() const { return testsupport::blockEnd(m_pending); }

    testsupport::PtyPeer &m_peer;
    Script m_script;
    QByteArray m_pending;
};
