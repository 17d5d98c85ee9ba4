#include "ZelbusFrame.h"

#include <algorithm>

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
