#pragma once

#include "ZelbusCodec.h"

#include <QByteArray>

namespace tqvsim {

class Instrument;

// What the instrument makes of one received block.
struct Answer
{
    enum Kind { Silence, Ack, Nak, Reply };
    Kind kind = Silence;
    QByteArray bytes;     // what goes on the line
    QByteArray why;       // for the log
    bool refused = false; // a valid command turned down on request
};

// The instrument's side of the bus: address check, check character, vocabulary.
class ZelbusResponder
{
public:
    static constexpr QByteArrayView Address = "01";

    explicit ZelbusResponder(Instrument &instrument) : m_instrument(instrument) {}

    // With refuseCommand set a valid command block is refused with NAK and not carried out.
    Answer answer(const zelbus::Frame &frame, bool refuseCommand = false);

    // Content of the display reply: b"2x16" c"line 1" d"line 2" e<lamp bits>.
    static QByteArray displayContent(const QByteArray &line1, const QByteArray &line2, int lamps);

private:
    Answer command(const QByteArray &command, bool refuse);
    Answer enquiry(const QByteArray &enquiry);

    Instrument &m_instrument;
};

} // namespace tqvsim
