// Fuzz target: the blocks this side builds, the acknowledgement rule, and a round trip. Byte 0
// chooses the read error the acknowledgement is judged with (low 3 bits) and the piece length the
// round trip feeds the ring in (high 5 bits, 0 = all at once); the rest is the text.
//
// Every block is checked against the wire format worked out here from its definition, not from
// the codec: EOT, the text unchanged, the closer, and the XOR of text and closer up to the first
// ETX. The round trip: a command block without its EOT is the reply frame of the same text, so
// the receive engine's reader, fed that frame in pieces, must take it back whole and good; with
// its check character spoiled, the reader must refuse it.

#include "protocol/FrameReader.h"
#include "protocol/ResponseParser.h"
#include "protocol/ZelbusFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace buslink;

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

constexpr erTypes ReadErrors[] = {
    er_NONE,       er_TIMEOUT,     er_PORT_FAULT,   er_PORT_SETTINGS_INVALID, er_ABORTED_READING,
    er_ZELBUS_NAK, er_IN_PROGRESS, er_ZELBUS_BAD_CC};

char xorUpToEtx(const QByteArray &run)
{
    unsigned char x = 0;
    for (const char c : run) {
        x ^= static_cast<unsigned char>(c);
        if (c == 0x03) break;
    }
    return static_cast<char>(x);
}

void checkBlock(const QByteArray &block, const QByteArray &text, char closer)
{
    require(block.size() == text.size() + 3);
    require(block.front() == 0x04);
    require(block.mid(1, text.size()) == text);
    require(block.at(text.size() + 1) == closer);
    require(block.back() == xorUpToEtx(text + closer));
}

// Feeds frame into a fresh ring in pieces of `piece` characters (all at once for 0), one pass
// after each, as a wait would; returns the outcome of the pass that completed it.
FrameReader::Outcome readBack(const QByteArray &frame, int piece)
{
    RxRing ring;
    FrameReader reader(0, QByteArray(1, zelbus::Etx), true);
    FrameReader::Outcome out;
    int32_t elapsed = 0;
    for (qsizetype at = 0; at < frame.size();) {
        const qsizetype n =
            piece > 0 ? std::min<qsizetype>(piece, frame.size() - at) : frame.size() - at;
        for (qsizetype i = 0; i < n; ++i)
            ring.append(frame.at(at + i));
        at += n;
        out = reader.pass(ring, ++elapsed, false);
        // Nothing completes before the check character is in.
        require(out.complete == (at == frame.size()));
    }
    require(ring.empty());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const erTypes readError = ReadErrors[data[0] & 7];
    const int piece = data[0] >> 3;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    checkBlock(zelbus::commandBlock(text), text, zelbus::Etx);
    checkBlock(zelbus::enquiryBlock(text), text, zelbus::Enq);
    require(zelbus::checkCharacter(text) == xorUpToEtx(text));

    // The acknowledgement: ACK keeps the read's outcome, NAK is a refusal; anything else is no
    // acknowledgement unless the read itself could not be made.
    const QByteArray first = text.left(1);
    const erTypes ack = zelbus::acknowledgement(text, readError);
    if (text == "\x06")
        require(ack == readError);
    else if (text == "\x15")
        require(ack == er_ZELBUS_NAK);
    else if (readError == er_PORT_FAULT || readError == er_PORT_SETTINGS_INVALID)
        require(ack == readError);
    else
        require(ack == er_TIMEOUT);
    (void)zelbus::acknowledgement(first, readError);

    // The round trip, on the text up to its first ETX (a reply's content ends there) and short
    // enough for the ring.
    QByteArray content = text.left(RxRing::Capacity - 2);
    if (const qsizetype etx = content.indexOf(zelbus::Etx); etx >= 0) content.truncate(etx);
    const QByteArray frame = zelbus::commandBlock(content).sliced(1);
    const FrameReader::Outcome good = readBack(frame, piece);
    require(good.complete && good.error == er_NONE && good.frame == frame);
    const ZelbusResponse r = ZelbusResponse::parse(good.frame.chopped(2), true);
    for (const ZelbusResponse::Entry &e : r.entries())
        (void)r.item(QByteArray(1, e.label), e.occurrence, true);

    QByteArray spoiled = frame;
    spoiled.back() = char(spoiled.back() ^ (data[0] | 1));
    const FrameReader::Outcome bad = readBack(spoiled, piece);
    require(bad.complete && bad.error == er_ZELBUS_BAD_CC && bad.frame.isEmpty());
    return 0;
}
