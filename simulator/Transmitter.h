#pragma once

#include "LineSettings.h"
#include "PreciseTimer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>

namespace tqvsim {

class Link;

// The simulator's transmit side: replies leave in order, after their think time and, with wire
// time on, one character per character time at the sender's speed.
class Transmitter : public QObject
{
    Q_OBJECT
public:
    // What the client receives of bytes sent with the given settings (garbage on a mismatch).
    using OnTheWire =
        std::function<QByteArray(const QByteArray &bytes, const LineSettings &sentAs)>;

    Transmitter(Link &link, OnTheWire onTheWire, QObject *parent = nullptr);

    void setWireTime(bool on) { m_wireTime = on; }
    void send(const QByteArray &bytes, int delayMs, const LineSettings &sentAs);
    void clear();
    bool idle() const { return m_queue.empty(); }

private:
    struct Chunk
    {
        QByteArray bytes;
        qint64 dueNs;
        LineSettings sentAs;
        bool started = false;
    };

    void pump();

    Link &m_link;
    OnTheWire m_onTheWire;
    bool m_wireTime = false;
    std::deque<Chunk> m_queue;
    qint64 m_nextCharNs = 0;
    QElapsedTimer m_clock;
    PreciseTimer m_timer;
    quint64 m_clears = 0;
    bool m_pumping = false;
};

} // namespace tqvsim
