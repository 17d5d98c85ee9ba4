#pragma once

#include "LineSettings.h"
#include "PreciseTimer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>

namespace tqvsim {

// The receive side of the line's time: what the client writes reaches the simulator at once,
// but on a real line its last character is through only after every character's time at the
// client's speed. Bytes are handed on then, with the settings the client had when it sent them.
class WireDelay : public QObject
{
    Q_OBJECT
public:
    using Deliver =
        std::function<void(const QByteArray &bytes, const std::optional<LineSettings> &sentAs)>;

    explicit WireDelay(Deliver deliver, QObject *parent = nullptr);

    void setEnabled(bool on) { m_enabled = on; }
    bool enabled() const { return m_enabled; }
    void push(const QByteArray &bytes, const std::optional<LineSettings> &sentAs);
    void clear();

private:
    struct Chunk
    {
        QByteArray bytes;
        std::optional<LineSettings> sentAs;
        qint64 dueNs;
    };

    void pump();

    Deliver m_deliver;
    bool m_enabled = false;
    std::deque<Chunk> m_queue;
    qint64 m_lineFreeNs = 0;
    QElapsedTimer m_clock;
    PreciseTimer m_timer;
};

} // namespace tqvsim
