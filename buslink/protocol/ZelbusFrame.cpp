#include "ZelbusFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace buslink::zelbus {

char checkCharacter(QByteArrayView run)
{
    // Up to and including the first ETX; eight characters at a time, as every reply passes here.
    const char *p = run.data();
    const void *etx = run.isEmpty() ? nullptr : std::memchr(p, Etx, size_t(run.size()));
    const size_t n = etx ? size_t(static_cast<const char *>(etx) - p) + 1 : size_t(run.size());
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        wide ^= w;
    }
    unsigned char x = 0;
    for (int shift = 0; shift < 64; shift += 8)
        x ^= static_cast<unsigned char>(wide >> shift);
    for (; i < n; ++i)
        x ^= static_cast<unsigned char>(p[i]);
    return static_cast<char>(x);
}

static QByteArray block(QByteArrayView text, char closer)
{
    QByteArray out(text.size() + 3, Qt::Uninitialized);
    char *p = out.data();
    p[0] = Eot;
    std::copy(text.begin(), text.end(), p + 1);
    p[text.size() + 1] = closer;
    // The body after EOT is covered up to its first ETX, so an enquiry's ENQ is covered too.
    p[text.size() + 2] = checkCharacter(QByteArrayView(p + 1, text.size() + 1));
    return out;
}

QByteArray commandBlock(QByteArrayView text)
{
    return block(text, Etx);
}

QByteArray enquiryBlock(QByteArrayView text)
{
    return block(text, Enq);
}

erTypes acknowledgement(QByteArrayView c, erTypes readError)
{
    if (c == QByteArrayView(&Ack, 1)) return readError;
    if (c == QByteArrayView(&Nak, 1)) return er_ZELBUS_NAK;
    if (readError == er_PORT_SETTINGS_INVALID || readError == er_PORT_FAULT) return readError;
    return er_TIMEOUT;
}

} // namespace buslink::zelbus
