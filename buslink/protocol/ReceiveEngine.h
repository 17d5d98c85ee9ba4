#pragma once

// The receive engine of one bus object: the ring the link's input is taken into, the waits that
// take frames from it, and what earlier reads leave for later ones. Each wait keeps its own limit,
// count and frame reader on its stack, so a wait that starts inside another one (an
// acknowledgement read run by a deferred start) leaves the outer one intact.

#include "RxRing.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <buslink/enums.h>
#include <cstdint>
#include <optional>

class QThread;

namespace buslink {

class Transport;

class ReceiveEngine
{
public:
    // What the engine needs of the object it reads for; everything runs on that object's thread.
    class Owner
    {
    public:
        // The object whose going (a handler destroyed it) ends every wait.
        virtual QObject *lifetime() = 0;
        // The link in force; nothing when there is none.
        virtual Transport *link() const = 0;
        // The link's open state as the stream members read it: a link that does not answer is a
        // port fault, and not open.
        virtual bool linkOpen() = 0;
        virtual bool portFault() const = 0;
        // A read found the link failed: a port fault.
        virtual void readFault() = 0;
        // Characters came in: whatever failed before, the link works.
        virtual void linkWorks() = 0;
        // A failure that the link did not absorb left the port in an unknown state.
        virtual void recoverPort() = 0;
        // Drops what the serial port holds and has not handed on.
        virtual void dropHeldInput() = 0;
        virtual bool terminating() const = 0;
        virtual bool abortRequested() const = 0;
        // LastError as calls made from handlers see it while a read runs.
        virtual void setError(erTypes code) = 0;
        virtual void setTransactionTime(int32_t ms) = 0;
        // The settings text of the serial line, whose speed bounds how late a reply can come.
        virtual QString lineSettings() const = 0;

    protected:
        ~Owner() = default;
    };

    // One read: a frame of count characters, or one that ends at the termination.
    struct Request
    {
        int count = 0; // > 0: exactly count characters, whatever they are; 0: up to termination
        QByteArray termination; // under Zelbus ETX, which the check character follows
        bool zelbus = true;
        int32_t timeoutMs = 1000; // 0: no limit
        bool reply = false;       // the reply to an enquiry, which is then owed no longer
        // Master/slave: a frame that is the echo of what was sent is dropped and the next one read.
        ecTypes echo = ec_none;
        QByteArray sent;
    };
    struct Outcome
    {
        // What the wait took: empty unless it found a frame (a link found closed after it keeps it)
        QByteArray frame;
        erTypes error = er_NONE;
        bool gone = false; // the object was destroyed meanwhile; touch nothing of it
    };

    explicit ReceiveEngine(Owner &owner);

    void moveToThread(QThread *thread) { m_wake.moveToThread(thread); }

    // The one entry point of a read: waits for the frame, letting events run, and gives the
    // outcome, which is also what LastError then holds.
    Outcome read(const Request &request);

    // Moves what the link holds into the ring; reading: a read asks, so a failed link is a port
    // fault. False when the object is gone.
    bool takeInput(bool reading);

    RxRing &ring() { return m_ring; }
    // Drops every unread character, here and in the serial port, and forgets the replies owed.
    void discard();
    // Also what the link holds, which only a running read would take into the ring.
    void discardStale();
    // Whether input unread before the next enquiry may be a late answer to an earlier block.
    bool inputMayBeStale();
    // Whatever goes out may be answered: gives whether every earlier answer had been read.
    bool unsettle()
    {
        const bool settled = m_answersSettled;
        m_answersSettled = false;
        return settled;
    }
    // A new connection owes nothing of the old one.
    void forgetReplies()
    {
        m_repliesOwed = 0;
        m_answersSettled = false;
    }
    int repliesOwed() const { return m_repliesOwed; }
    void enquirySent() { ++m_repliesOwed; }

    // Before a Zelbus block goes out: lets the late-reply guard run out and drops what came
    // meanwhile. False when the object is gone.
    bool waitOutLateReply();

private:
    Outcome frameOnce(const Request &request);
    int lateReplyGuardMs() const;
    void noteTimedOutRead(bool zelbus);

    Owner &m_owner;
    RxRing m_ring;
    QTimer m_wake; // wakes a receive wait at its deadline; nested waits share it
    int m_repliesOwed = 0; // enquiries sent whose reply has not been read yet
    // Every block sent has had its whole answer read and nothing came after it, so the device
    // holds no late reply. Set only where a read ends leaving nothing unread; whatever is sent,
    // opened or dropped clears it.
    bool m_answersSettled = false;
    int32_t m_frameTime = 0; // duration of the last wait that completed a frame
    QByteArray m_lastGoodFrame;
    // After a Zelbus read that timed out, the clock reading until which its reply may still
    // arrive: the line time of the longest reply at the line's speed, plus 20 ms.
    std::optional<int32_t> m_lateReplyUntil;
};

} // namespace buslink
