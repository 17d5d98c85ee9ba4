/*
 * Translates between a comma-separated settings text and four row indices through one table built
 * on first use. readFrom searches a field's column for its row, and text() looks the rows up again
 * through cell(), so both directions share the same cells.
 */
#include "LineIndices.h"

#include <QStringList>
#include <array>

namespace buslink {

namespace {
// A text's position is the number readFrom casts to the enum and cell() takes back, so reordering
// entries changes what stored indices mean. This list must have Rows entries.
constexpr const char *baudTexts[] = {"110",   "300",   "600",   "1200",  "2400",
                                     "4800",  "9600",  "14400", "19200", "28800",
                                     "38400", "56000", "57600", "115200"};
constexpr const char *parityTexts[] = {"E", "M", "N", "O", "S"};
constexpr const char *dataBitTexts[] = {"4", "5", "6", "7", "8"};
constexpr const char *stopBitTexts[] = {"1", "1.5", "2"};

// Made once: a settings put compares against it for every field.
const std::array<std::array<QString, 4>, LineIndices::Rows> &table()
{
    static const auto t = [] {
        std::array<std::array<QString, 4>, LineIndices::Rows> cells;
        for (int r = 0; r < LineIndices::Rows; ++r) {
            cells[r][LineIndices::Baud] = QString::fromLatin1(baudTexts[r]);
            // The shorter columns stop here; reading on would run past their arrays.
            if (r < 5) {
                cells[r][LineIndices::Parity] = QString::fromLatin1(parityTexts[r]);
                cells[r][LineIndices::DataBits] = QString::fromLatin1(dataBitTexts[r]);
            }
            if (r < 3) cells[r][LineIndices::StopBits] = QString::fromLatin1(stopBitTexts[r]);
        }
        return cells;
    }();
    return t;
}
} // namespace

QString LineIndices::cell(int row, Column column)
{
    return row >= 0 && row < Rows ? table()[row][column] : QString();
}

void LineIndices::readFrom(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    for (int f = 0; f < 4 && f < fields.size(); ++f) {
        // Only case is evened out, not spaces. "19200,e,7,2" gives rows 8, 0, 3 and 2.
        const QString field = fields[f].toUpper();
        for (int r = 0; r < Rows; ++r) {
            if (field != table()[r][f]) continue;
            switch (f) {
            case Baud:
                baudRate = bdTypes(r);
                break;
            case Parity:
                parity = paTypes(r);
                break;
            case DataBits:
                dataBits = dbTypes(r);
                break;
            // f stays below 4, so this is StopBits.
            default:
                stopBits = sbTypes(r);
                break;
            }
        }
    }
}

QString LineIndices::text() const
{
    return cell(baudRate, Baud) + QLatin1Char(',') + cell(parity, Parity) + QLatin1Char(',') +
           cell(dataBits, DataBits) + QLatin1Char(',') + cell(stopBits, StopBits);
}

} // namespace buslink
