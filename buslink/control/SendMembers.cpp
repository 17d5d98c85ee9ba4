// Sending: Zelbus command and enquiry blocks, master/slave text, and the acknowledgement read.

#include "clsZelbusControl_p.h"
#include "protocol/ReadArguments.h"
#include "protocol/ZelbusFrame.h"

namespace buslink {

void clsZelbusControl::Send(const QByteArray &StringToSend, zbTypes zelbusblocktype,
                            const std::optional<QVariant> &SndTerm, bool AsZelbusCmdEventAckNak)
{
    d->send(StringToSend, zelbusblocktype, SndTerm, AsZelbusCmdEventAckNak);
}

QVariant clsZelbusControl::StripMaskCharacters(const QByteArray &chars) const
{
    QByteArray out;
    out.reserve(chars.size());
    for (const char c : chars) {
        if (!d->maskCharacters.contains(c)) out.append(c);
    }
    return out;
}

void clsZelbusControlPrivate::send(const QByteArray &text, zbTypes type,
                                   const std::optional<QVariant> &sndTerm, bool ackAsEvent)
{
    if (portFaulted && !bringPortBack()) return;
    if (receiveInProgress) {
        lastError = er_IN_PROGRESS;
        return;
    }
    // The acknowledgement read would be refused: refuse the command before it goes out, so no
    // unread answer is left behind on the line.
    if (protocol == pc_Zelbus && type == zb_COMMAND && !args::validTimeout(timeout)) {
        qCInfo(lcBusProtocol) << "command not sent: time-out" << timeout << "out of range";
        lastError = er_PORT_SETTINGS_INVALID;
        return;
    }
    lastBlockType = type;
    lastError = er_NONE;

    const QPointer<clsZelbusControl> self(q);
    const QByteArray keptTerm = txTermination;
    if (sndTerm) txTermination = args::toBytes(*sndTerm);

    if (!serialStreamOpen()) {
        lastError = er_PORT_NOT_OPEN;
        clearZelbusResponse();
    } else if (protocol == pc_Zelbus) {
        // A reply that came late for a read that gave up must not answer this block.
        if (!engine.waitOutLateReply()) return;
        if (type == zb_COMMAND) {
            lastSent = zelbus::commandBlock(text);
            transportWrite(lastSent);
            if (!self) return;
            if (ackAsEvent) {
                q->ReceiveAsEvent();
            } else {
                const QByteArray c = readFrame(1);
                if (!self) return;
                lastError = zelbus::acknowledgement(c, lastError);
            }
        } else if (type == zb_ENQUIRY) {
            emptyResponseLists();
            lastReceived.clear();
            // What is unread before this enquiry goes out cannot be its reply (a reply that came
            // after its read had given up, a late acknowledgement); unless an enquiry sent ahead
            // still waits for its read, it is dropped so that it answers nothing.
            if (engine.repliesOwed() == 0 && engine.inputMayBeStale()) engine.discardStale();
            lastSent = zelbus::enquiryBlock(text);
            transportWrite(lastSent);
            if (!self) return;
            if (!portFaulted) engine.enquirySent();
        }
    } else if (protocol == pc_MasterSlave) {
        lastPlainSent = text + txTermination;
        transportWrite(lastPlainSent);
        if (!self) return;
    }
    txTermination = keptTerm;
}

} // namespace buslink
