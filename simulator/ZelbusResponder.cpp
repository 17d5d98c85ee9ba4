/*
 * Turns one decoded block into the instrument's answer by a chain of tests in which the first
 * failure decides: noise, address, check character, then vocabulary. A command ends as a key press
 * on the shared Instrument, an enquiry as a framed reading of its state. The result carries the
 * bytes for the line and a reason for the log; sending them is left to the caller.
 */
#include "ZelbusResponder.h"

#include "Instrument.h"

namespace tqvsim {

using zelbus::Frame;

Answer ZelbusResponder::answer(const Frame &frame, bool refuseCommand)
{
    if (frame.kind == Frame::Noise) return {Answer::Silence, {}, "noise"};
    // Tested before the check character, so a garbled block for another address draws no NAK from
    // this instrument.
    if (!frame.text.startsWith(Address)) return {Answer::Silence, {}, "not addressed to 01"};
    if (!frame.checkOk) {
        // A garbled command is refused so the sender can repeat it; a garbled enquiry is
        // dropped, as answering it could put a reply on the line for the wrong question.
        if (frame.kind == Frame::Command)
            return {Answer::Nak, QByteArray(1, zelbus::NAK), "wrong check character"};
        return {Answer::Silence, {}, "wrong check character"};
    }
    // With the address cut off, "01M101" is looked up as "M101".
    const QByteArray rest = frame.text.mid(Address.size());
    return frame.kind == Frame::Command ? command(rest, refuseCommand) : enquiry(rest);
}

Answer ZelbusResponder::command(const QByteArray &command, bool refuse)
{
    const auto key = keyForCommand(command);
    if (!key) return {Answer::Nak, QByteArray(1, zelbus::NAK), "unknown command"};
    // Comes after the key lookup, so an unknown command is not marked as refused on request.
    if (refuse)
        return {Answer::Nak, QByteArray(1, zelbus::NAK), "refused on request (nak-next)", true};
    m_instrument.press(*key);
    return {Answer::Ack, QByteArray(1, zelbus::ACK), QByteArray("key ") + keyName(*key)};
}

Answer ZelbusResponder::enquiry(const QByteArray &enquiry)
{
    if (enquiry == "M101") {
        const bool changed = m_instrument.changedSinceRead();
        // "a1" goes out as 61 31 03 53, the last byte being the XOR of the first three.
        return {Answer::Reply, zelbus::replyFrame(changed ? "a1" : "a0"),
                changed ? "display changed" : "display unchanged"};
    }
    if (enquiry == "M100") {
        const LcdState lcd = m_instrument.readDisplay();
        return {Answer::Reply, zelbus::replyFrame(displayContent(lcd.line1, lcd.line2, lcd.lamps)),
                "display"};
    }
    return {Answer::Nak, QByteArray(1, zelbus::NAK), "unknown enquiry"};
}

QByteArray ZelbusResponder::displayContent(const QByteArray &line1, const QByteArray &line2,
                                           int lamps)
{
    return "b\"2x16\"c\"" + line1 + "\"d\"" + line2 + "\"e" + QByteArray::number(lamps);
}

} // namespace tqvsim
