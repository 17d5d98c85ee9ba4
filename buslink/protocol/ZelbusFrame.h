#pragma once

// The Zelbus wire format: the blocks this side sends and the check character that closes them and
// the instrument's replies. Pure functions over bytes; nothing here touches a transport.

#include <QByteArray>
#include <QByteArrayView>
#include <buslink/enums.h>

namespace buslink::zelbus {

constexpr char Etx = 0x03;
constexpr char Eot = 0x04;
constexpr char Enq = 0x05;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

// XOR of the bytes from the first up to and including the first ETX; a run without ETX is taken
// whole.
char checkCharacter(QByteArrayView run);

// EOT, text, ETX, check character of text and ETX.
QByteArray commandBlock(QByteArrayView text);
// EOT, text, ENQ, check character of text and ENQ.
QByteArray enquiryBlock(QByteArrayView text);

// The outcome of an acknowledgement read that gave c and left readError: NAK is a refusal, and
// anything but ACK counts as no acknowledgement, except a read that could not be made at all (a
// refused time-out, a transport that failed) which keeps its own code.
erTypes acknowledgement(QByteArrayView c, erTypes readError);

} // namespace buslink::zelbus
