#pragma once

// The reply frame a test instrument sends: content, ETX, and the XOR of both as check character.
// Written out here, apart from the library's codec, so that each checks the other.

#include <QByteArray>

namespace testsupport {

inline QByteArray replyFrame(const QByteArray &content)
{
    char x = 0;
    for (const char c : content)
        x ^= c;
    return content + '\x03' + char(x ^ 0x03);
}

} // namespace testsupport
