#include "ZelbusFrame.h"

namespace buslink::zelbus {

char checkCharacter(QByteArrayView run)
{
    unsigned char x = 0;
    for (const char c : run) {
        x ^= static_cast<unsigned char>(c);
        if (c == Etx) break;
    }
    return static_cast<char>(x);
}

static QByteArray block(QByteArrayView text, char closer)
{
    QByteArray out;
    out.reserve(text.size() + 3);
    out.append(Eot);
    out.append(text);
    out.append(closer);
    // The body after EOT is covered up to its first ETX, so an enquiry's ENQ is covered too.
    out.append(checkCharacter(QByteArrayView(out).sliced(1)));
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
