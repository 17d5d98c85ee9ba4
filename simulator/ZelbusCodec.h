#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The simulator's own Zelbus codec: written apart from buslink's so that each checks the other.
namespace tqvsim::zelbus {

inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char ENQ = 0x05;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;

// XOR of the codes of a run up to and including its first ETX (the whole run when it has none).
quint8 checkCharacter(QByteArrayView run);

// Content, ETX and check character: what the instrument sends back for an enquiry.
QByteArray replyFrame(QByteArrayView content);

struct Frame
{
    enum Kind { Command, Enquiry, Noise };
    Kind kind = Noise;
    QByteArray text; // between EOT and ETX/ENQ; for Noise the discarded bytes
    quint8 check = 0;
    bool checkOk = false;
};

// Cuts the received byte stream into blocks. Bytes outside a block come out as Noise, so the
// log shows them; a new EOT inside a block starts over, as the instrument's receiver resyncs.
class BlockDecoder
{
public:
    static constexpr qsizetype MaxText = 250;

    std::vector<Frame> feed(QByteArrayView bytes);
    void reset();
    bool inBlock() const { return m_state != Idle; }

private:
    enum State { Idle, InText, AwaitCheck };
    void flushNoise(std::vector<Frame> &out);

    State m_state = Idle;
    Frame::Kind m_kind = Frame::Command;
    QByteArray m_text;
    QByteArray m_noise;
};

} // namespace tqvsim::zelbus
