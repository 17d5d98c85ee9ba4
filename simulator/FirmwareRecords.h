#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the flash loader recognises in the lines of a firmware file (Motorola S-records or
// Intel HEX); everything else is taken as data.
namespace tqvsim::firmware {

// S7/S8/S9 or the Intel HEX end-of-file record: the image is complete.
bool isEndRecord(QByteArrayView line);

// A version such as "1.05" named in the text of an S0 header record.
std::optional<QString> headerVersion(QByteArrayView line);

// The version after a flash without a header naming one: the last number goes up by one.
QString nextVersion(const QString &current);

} // namespace tqvsim::firmware
