#pragma once

// Where the next complete block in what a test instrument has received ends: a Zelbus block ends
// with the character after its ETX or ENQ, anything else (master/slave text) with a CR.

#include <QByteArray>

namespace testsupport {

// The length of the first complete block of pending, or -1 while it is incomplete.
inline qsizetype blockEnd(const QByteArray &pending)
{
    if (pending.startsWith('\x04')) {
        for (qsizetype i = 1; i < pending.size(); ++i) {
            if (pending[i] == '\x03' || pending[i] == '\x05')
                return i + 1 < pending.size() ? i + 2 : -1;
        }
        return -1;
    }
    const qsizetype cr = pending.indexOf('\r');
    return cr < 0 ? -1 : cr + 1;
}

} // namespace testsupport
