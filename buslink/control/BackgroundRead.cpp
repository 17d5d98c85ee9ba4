// Background reads: a read deferred to the object's own event processing, reported by an event.

#include "clsZelbusControl_p.h"
#include "protocol/ZelbusFrame.h"

namespace buslink {

void clsZelbusControl::ReceiveAsEvent(const std::optional<QVariant> &WithEcho,
                                      const std::optional<QVariant> &RcvTerm,
                                      const std::optional<QVariant> &Tout)
{
    if (d->receiveInProgress) return;
    d->receiveInProgress = true;
    d->pendingWithEcho = WithEcho;
    d->pendingRcvTerm = RcvTerm;
    d->pendingTout = Tout;
    d->abortPending = false;
    d->scheduleStart();
}

void clsZelbusControl::CommsThreadStart()
{
    // A client that runs the start itself has served the pending request: the timer's run is void.
    d->startPending = false;
    d->commsThreadStart();
}

void clsZelbusControlPrivate::scheduleStart()
{
    if (startPending) return;
    startPending = true;
    // A zero-interval timer of the object's own: it runs when the thread next processes events,
    // costs no wake-up of the dispatcher, and goes with the object, so a start still pending when
    // the object is destroyed never runs.
    if (!startTimer) {
        startTimer = new QTimer(&host);
        startTimer->setSingleShot(true);
        startTimer->setInterval(0);
        QObject::connect(startTimer, &QTimer::timeout, &host, [this] {
            if (!startPending || terminatingNow) return;
            startPending = false;
            commsThreadStart();
        });
    }
    startTimer->start();
}

void clsZelbusControlPrivate::commsThreadStart()
{
    // No handler is called on an object that is being destroyed.
    if (terminatingNow) return;
    const QPointer<clsZelbusControl> self(q);
    QByteArray data;
    bool ackRead = false;

    if (lastError == er_PORT_UNAVAILABLE || abortPending) {
        if (abortPending) lastError = er_ABORTED_READING;
        clearZelbusResponse();
    } else if (protocol == pc_Zelbus && lastBlockType == zb_COMMAND) {
        ackRead = true;
        data = readFrame(1);
        if (!self) return;
        lastError = zelbus::acknowledgement(data, lastError);
    } else {
        bool refused = false;
        data = readResponse(pendingWithEcho, pendingRcvTerm, pendingTout, &refused);
        if (!self) return;
    }

    if (ackRead)
        Q_EMIT q->OnZelbusCmdAckNak(data, lastError);
    else
        Q_EMIT q->OnReceive(data, lastError);
    if (!self) return;
    receiveInProgress = false;
}

} // namespace buslink
