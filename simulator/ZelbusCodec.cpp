/*
 * Splits a byte stream into blocks of EOT, text, ETX or ENQ, and a check character, and builds
 * replies with the same check. BlockDecoder keeps its state and text between calls to feed, so a
 * block may arrive in pieces, while bytes outside a block are returned as Noise by the end of each
 * call.
 */
#include "ZelbusCodec.h"

namespace tqvsim::zelbus {

// XOR up to and including the first ETX, or over the whole run if there is none: 0x41 then ETX
// (0x03) gives 0x42.
quint8 checkCharacter(QByteArrayView run)
{
    quint8 x = 0;
    for (char c : run) {
        x ^= quint8(c);
        if (c == ETX) break;
    }
    return x;
}

QByteArray replyFrame(QByteArrayView content)
{
    QByteArray frame;
    frame.reserve(content.size() + 2);
    frame.append(content);
    frame.append(ETX);
    frame.append(char(checkCharacter(frame)));
    return frame;
}

void BlockDecoder::reset()
{
    m_state = Idle;
    m_text.clear();
    m_noise.clear();
}

void BlockDecoder::flushNoise(std::vector<Frame> &out)
{
    if (m_noise.isEmpty()) return;
    out.push_back(Frame{Frame::Noise, m_noise, 0, false});
    m_noise.clear();
}

std::vector<Frame> BlockDecoder::feed(QByteArrayView bytes)
{
    std::vector<Frame> out;
    for (char c : bytes) {
        switch (m_state) {
        case Idle:
            if (c == EOT) {
                flushNoise(out);
                m_state = InText;
                m_text.clear();
            } else {
                m_noise.append(c);
            }
            break;
        case InText:
            if (c == ETX || c == ENQ) {
                m_kind = c == ETX ? Frame::Command : Frame::Enquiry;
                m_state = AwaitCheck;
            } else if (c == EOT) {
                // The sender gave up on a block and started a new one.
                m_noise = EOT + m_text;
                flushNoise(out);
                m_text.clear();
            } else if (m_text.size() >= MaxText) {
                // Text over the limit becomes noise together with its EOT, and the rest of that
                // block follows as noise until another EOT.
                m_noise = EOT + m_text + c;
                m_text.clear();
                m_state = Idle;
            } else {
                m_text.append(c);
            }
            break;
        case AwaitCheck: {
            const char terminator = m_kind == Frame::Command ? ETX : ENQ;
            // The check covers the terminator but not the leading EOT. Whatever byte comes now is
            // taken as the check character, even an EOT.
            const quint8 expected = checkCharacter(m_text + terminator);
            out.push_back(Frame{m_kind, m_text, quint8(c), quint8(c) == expected});
            m_text.clear();
            m_state = Idle;
            break;
        }
        }
    }
    flushNoise(out);
    return out;
}

} // namespace tqvsim::zelbus
