#pragma once

// One link to the instrument as the bus object's stream members and receive engine see it,
// whichever device carries it. Input is not read on request: the link says when something
// arrived (or when it failed) and the object then takes what is there into its receive ring.

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

namespace buslink {

class Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    enum class WriteResult {
        Written,  // handed on (for a stream socket: gone, as its send-complete said)
        Failed,   // the device cannot take it: a port fault that drops the device
        Lost,     // the connection has gone under it: a port fault, the next call reconnects
        TimedOut, // not gone within the time given
        Gone,     // the owner was destroyed while the write waited; touch nothing
    };

    // Opens the link, letting events run while a connection is made; true when it is open.
    virtual bool open() = 0;
    // Ends the link; output already handed on still leaves.
    virtual void close() = 0;
    // Ends the link at once, dropping what has not left.
    virtual void abort() = 0;
    // Nothing when the link does not answer at all.
    virtual std::optional<bool> isOpen() = 0;
    // Hands data on; timeoutMs bounds a link whose write waits for completion (events run).
    // answered: the whole answer to everything written before has been read, so none of it can
    // still be waiting to leave.
    virtual WriteResult write(const QByteArray &data, int32_t timeoutMs, bool answered) = 0;
    // Takes at most max characters of what arrived into data; 0 when nothing did, -1 when the
    // link failed or does not answer.
    virtual qsizetype take(char *data, qsizetype max) = 0;
    // Output handed on that has not left yet; nothing when the link does not answer.
    virtual std::optional<int> unsent() = 0;
    // False only when the link certainly holds no input that take() would hand over: whatever
    // arrives next wakes the thread. A link that cannot tell says true.
    virtual bool mayHoldInput() { return true; }
    // What arrived reaches take() only once events have run (a socket's own buffer), rather than
    // straight from the device.
    virtual bool receivesInEvents() const { return false; }
    // Whether open() on a link that is open already starts it anew (a socket connects again);
    // false where opening an open link fails and the link as it is is what there is (a serial
    // port).
    virtual bool reopens() const { return true; }
    // Drops what the device has taken in and not handed on yet.
    virtual void dropInput() {}

    // What the line reports besides characters.
    enum class LineEvent {
        Break,   // a break on the line
        Framing, // a character without its stop bit
        Parity,  // a character whose parity bit is wrong
        HangUp,  // the device went away while open; the link has closed itself
    };

    // The owner's handler of the one notification: input arrived, or the link failed, for any
    // number of characters. A plain call rather than a signal: it runs on every receive.
    void setActivityHandler(std::function<void()> handler) { m_onActivity = std::move(handler); }
    // The owner's handler of line events.
    void setLineEventHandler(std::function<void(LineEvent)> handler)
    {
        m_onLineEvent = std::move(handler);
    }

protected:
    void activity()
    {
        if (m_onActivity) m_onActivity();
    }
    void lineEvent(LineEvent event)
    {
        if (m_onLineEvent) m_onLineEvent(event);
    }

private:
    std::function<void()> m_onActivity;
    std::function<void(LineEvent)> m_onLineEvent;
};

} // namespace buslink
