#pragma once

// A scripted TQV318 on the master side of a pseudo-terminal, for the panel's tests: it decodes
// the blocks the panel sends (with its own check of the check character), ACKs key commands and
// answers the change and display enquiries from a display model the test sets.

#include "PtyPeer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

class PanelInstrument : public QObject
{
    Q_OBJECT
public:
    struct Block
    {
        bool enquiry = false;
        QByteArray text;
        // When the block had arrived and when its answer went out, in ns of the instrument's
        // clock; answered is 0 when nothing was answered.
        qint64 arrived = 0;
        qint64 answered = 0;
    };

    explicit PanelInstrument(testsupport::PtyPeer &peer) : m_peer(peer)
    {
        m_clock.start();
        connect(&peer, &testsupport::PtyPeer::received, this, &PanelInstrument::onBytes);
    }

    // The display model and how the instrument answers.
    QByteArray format = "\"2x16\"";
    QByteArray line1 = "\"TQV318  Ready\"";
    QByteArray line2 = "\"Menu  1/4\"";
    QByteArray lamps = "0";
    QByteArray changed = "0"; // item a
    bool mute = false;        // answer nothing
    // Replaces the whole reply to "01M101" / "01M100" when set.
    QByteArray changeReply;
    QByteArray displayReply;

    QList<Block> blocks;
    QList<QByteArray> commands() const
    {
        QList<QByteArray> out;
        for (const Block &b : blocks)
            if (!b.enquiry) out.append(b.text);
        return out;
    }
    int count(const QByteArray &text) const
    {
        int n = 0;
        for (const Block &b : blocks)
            n += b.text == text;
        return n;
    }

    static char check(const QByteArray &body)
    {
        char x = 0;
        for (char c : body) {
            x ^= c;
            if (c == '\x03') break;
        }
        return x;
    }
    static QByteArray frame(const QByteArray &content)
    {
        QByteArray f = content + '\x03';
        return f + check(f);
    }

Q_SIGNALS:
    void blockReceived(const PanelInstrument::Block &block);

private:
    void onBytes(const QByteArray &bytes)
    {
        m_pending += bytes;
        for (;;) {
            const qsizetype start = m_pending.indexOf('\x04');
            if (start < 0) {
                m_pending.clear();
                return;
            }
            qsizetype end = -1;
            for (qsizetype i = start + 1; i < m_pending.size(); ++i)
                if (m_pending[i] == '\x03' || m_pending[i] == '\x05') {
                    end = i;
                    break;
                }
            if (end < 0 || end + 1 >= m_pending.size()) return;
            const QByteArray body = m_pending.mid(start + 1, end - start);
            const char cc = m_pending[end + 1];
            m_pending.remove(0, end + 2);
            Block b{body.endsWith('\x05'), body.left(body.size() - 1), m_clock.nsecsElapsed()};
            if (check(body) != cc) continue;
            const QByteArray reply = mute ? QByteArray() : answer(b);
            if (!reply.isEmpty()) {
                m_peer.write(reply);
                b.answered = m_clock.nsecsElapsed();
            }
            blocks.append(b);
            emit blockReceived(b);
        }
    }

    QByteArray answer(const Block &b) const
    {
        if (!b.enquiry) return QByteArray(1, '\x06');
        if (b.text == "01M101") return frame(changeReply.isNull() ? "a" + changed : changeReply);
        if (b.text == "01M100")
            return frame(displayReply.isNull()
                             ? "b" + format + "c" + line1 + "d" + line2 + "e" + lamps
                             : displayReply);
        return QByteArray();
    }

    testsupport::PtyPeer &m_peer;
    QByteArray m_pending;
    QElapsedTimer m_clock;
};
