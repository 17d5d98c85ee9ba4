#include "NumericText.h"

#include <cmath>
#include <limits>

namespace NumericText {

namespace {
bool digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

double leadingNumber(QStringView text)
{
    // Blanks count for nothing anywhere, as in "1 2" = 12.
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') digits += c;

    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < digits.size() ? digits[k] : QChar(); };
    if (at(i) == u'+' || at(i) == u'-') ++i;
    const qsizetype mantissa = i;
    while (digit(at(i)))
        ++i;
    if (at(i) == u'.') {
        ++i;
        while (digit(at(i)))
            ++i;
    }
    const qsizetype mantissaEnd = i;
    if (std::none_of(digits.begin() + mantissa, digits.begin() + mantissaEnd, digit)) return 0;
    if (at(i) == u'e' || at(i) == u'E' || at(i) == u'd' || at(i) == u'D') {
        qsizetype k = i + 1;
        if (at(k) == u'+' || at(k) == u'-') ++k;
        if (digit(at(k))) {
            while (digit(at(k)))
                ++k;
            i = k;
        }
    }
    QString number = digits.left(i);
    // The exponent letter D is the same as E.
    for (QChar &c : number)
        if (c == u'd' || c == u'D') c = u'e';
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok) return value;
    // Out of the range of a double: as far as it goes.
    return number.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
}

double numericValue(QStringView text)
{
    return std::nearbyint(leadingNumber(text)); // the default rounding: halves to even
}

int16_t saturate16(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 32767) return 32767;
    if (value <= -32768) return -32768;
    return int16_t(value);
}

QString twoDigits(double wholeNumber)
{
    if (!std::isfinite(wholeNumber)) wholeNumber = 0;
    const double magnitude = std::fabs(wholeNumber);
    // The last two digits of the decimal text, taken exactly however large the number is.
    const int lastTwo = int(std::fmod(magnitude, 100.0));
    if (wholeNumber < 0 && magnitude < 10) return QStringLiteral("-") + QString::number(lastTwo);
    return QStringLiteral("%1").arg(lastTwo, 2, 10, QLatin1Char('0'));
}

} // namespace NumericText
