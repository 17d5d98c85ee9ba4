#pragma once

// A serial line as a settings text describes it: "9600,N,8,1" is baud, parity letter (E, M, N, O,
// S), data bits and stop bits ("1", "1.5", "2"). A pure value: parsing and composing only.

#include <QString>
#include <optional>

namespace buslink {

struct SerialLine
{
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");

    // Nothing unless the text has exactly four fields that each make sense (data bits 4 to 8);
    // the parity letter may be lower case.
    static std::optional<SerialLine> parse(const QString &text);
    // The canonical text: upper-case parity, no spaces.
    QString text() const;

    friend bool operator==(const SerialLine &, const SerialLine &) = default;
};

} // namespace buslink
