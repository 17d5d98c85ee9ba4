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

    // What a link tells its owner as it opens and closes, one step at a time, so that the owner's
    // record of the outcome (what its handlers see while the link runs events) follows the link;
    // and what bringing a failed link back asks of the owner. Every step does nothing by default.
    class Owner
    {
    public:
        // The link cannot be had as asked (no such device, a number the port refused).
        virtual void unavailable() {}
        // The device is about to be opened anew: nothing that came before answers anything.
        virtual void freshInput() {}
        // A connection is being made, with events running until it ends; the earlier one has
        // gone, with whatever replies it still owed.
        virtual void connecting() {}
        // The open has ended: open, or not.
        virtual void opened(bool) {}
        // The device took what it could of the line settings: they now say what runs.
        virtual void lineTaken() {}
        virtual void closed() {}
        // The owner's reading of whether the link is open; a link that does not answer may be a
        // fault to the owner.
        virtual bool linkOpen(Transport &link) { return link.isOpen().value_or(false); }
        // Bringing the link back stops trying.
        virtual bool givingUp() { return false; }

    protected:
        ~Owner() = default;
    };

    enum class Opened {
        Yes,
        No,
        Gone, // the link went with its owner while it waited; touch nothing
    };

    // Opens the link, letting events run while a connection is made.
    Opened open(Owner &owner) { return openLink(owner); }
    // The same with no one to hear the steps; true when the link is open.
    bool open();
    // Ends the link; output already handed on still leaves. False when the link went with its
    // owner while the close waited.
    bool close(Owner &owner)
    {
        if (!closeLink()) return false;
        owner.closed();
        return true;
    }
    void close() { closeLink(); }
    // After a fault: a link that is open and cannot be opened twice stays as it is (the owner
    // hears it opened); any other is opened anew.
    Opened reinitialise(Owner &owner);
    // Brings a failed link back: closes and opens it again, running pending events after each
    // pass, until the owner reads it open or gives up (No).
    Opened recover(Owner &owner);
    // The same over whatever link inForce gives at each step: a handler that runs meanwhile may
    // put another one in force, or none. lifetime: what goes with the owner.
    static Opened recover(const std::function<Transport *()> &inForce, QObject *lifetime,
                          Owner &owner);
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
    virtual Opened openLink(Owner &owner) = 0;
    // False when the link went with its owner while the close waited.
    virtual bool closeLink() = 0;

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
