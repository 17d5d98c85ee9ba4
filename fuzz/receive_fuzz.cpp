// Fuzz target: the receive engine's passes over the ring, fed an arbitrary byte stream in
// arbitrary pieces, with time-outs at arbitrary points, and every good Zelbus frame parsed.
// Byte 0: bit 0 Zelbus, bits 1-2 the termination, bit 3 count-1 reads. Then pairs of a control
// byte (piece length in its low 5 bits, a time-out when bit 7 is set) and that many bytes.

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

const QByteArray Terms[] = {QByteArray("\x03"), QByteArray("\r"), QByteArray("\r\n"), QByteArray()};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const bool zelbus = data[0] & 1;
    const QByteArray term = zelbus ? Terms[0] : Terms[(data[0] >> 1) & 3];
    const int count = (data[0] & 8) ? 1 : 0;

    RxRing ring;
    auto reader = std::make_unique<FrameReader>(count, term, zelbus);
    int32_t elapsed = 0;
    size_t at = 1;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t piece = std::min<size_t>(control & 0x1f, size - at);
        for (size_t i = 0; i < piece; ++i)
            ring.append(char(data[at + i]));
        at += piece;
        require(ring.unread() <= RxRing::Capacity);
        const bool timedOut = control & 0x80;
        elapsed += 1 + (control & 0x1f);

        const int before = ring.unread();
        const FrameReader::Outcome out = reader->pass(ring, elapsed, timedOut);
        require(ring.unread() <= before);
        if (!out.complete) {
            require(ring.unread() == before);
            if (!timedOut) continue;
            if (zelbus) ring.discard();
        } else if (out.error == er_NONE) {
            require(out.frameTime <= elapsed);
            if (count > 0) {
                require(out.frame.size() == count);
            } else if (zelbus) {
                require(out.frame.size() >= 2);
                require(out.frame.at(out.frame.size() - 2) == zelbus::Etx);
                require(out.frame.indexOf(zelbus::Etx) == out.frame.size() - 2);
                require(zelbus::checkCharacter(out.frame) == out.frame.back());
                const ZelbusResponse r = ZelbusResponse::parse(out.frame.chopped(2), true);
                for (const ZelbusResponse::Entry &e : r.entries())
                    (void)r.item(QByteArray(1, e.label), e.occurrence, true);
            } else {
                require(out.frame.endsWith(term));
                require(term.isEmpty() ? out.frame.size() == 1
                                       : out.frame.indexOf(term) == out.frame.size() - term.size());
            }
        } else {
            require(zelbus && out.frame.isEmpty());
            require(out.error == er_ZELBUS_BAD_CC || out.error == er_TIMEOUT);
            // A failed Zelbus read discards all unread input.
            ring.discard();
        }
        // Every wait begins afresh.
        reader = std::make_unique<FrameReader>(count, term, zelbus);
        elapsed = 0;
    }
    return 0;
}
