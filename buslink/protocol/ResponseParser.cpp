#include "ResponseParser.h"

#include <array>

namespace buslink {

namespace {

constexpr char Quote = '"';

// Index of the closing quote of a run opened at index open; the last index when it never closes,
// so the scan ends instead of starting over.
qsizetype closingQuote(const QByteArray &s, qsizetype open)
{
    const qsizetype close = s.indexOf(Quote, open + 1);
    return close < 0 ? s.size() - 1 : close;
}

// A split that gives no element for an empty text.
QVariantList splitAt(const QByteArray &s, char sep)
{
    QVariantList out;
    if (s.isEmpty()) return out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(sep, from);
        if (at < 0) {
            out.append(s.mid(from));
            return out;
        }
        out.append(s.mid(from, at - from));
        from = at + 1;
    }
}

} // namespace

ZelbusResponse ZelbusResponse::parse(const QByteArray &content, bool stripQuotes)
{
    ZelbusResponse r;
    r.m_content = content;

    std::array<int, 128> counters{};
    QByteArray v = content;
    QByteArray l;
    const qsizetype n = content.size();
    // 0-based scan; positions recorded 1-based.
    for (qsizetype p = 0; p < n; ++p) {
        const char c = content.at(p);
        if (c == Quote) {
            p = closingQuote(content, p);
        } else if (isLabel(c)) {
            l.append(Separator);
            l.append(c);
            v[p] = Separator;
            const int occurrence = ++counters[static_cast<unsigned char>(c)];
            r.m_entries.push_back({c, occurrence, int(p) + 2});
            ++p;
            if (p < n && content.at(p) == Quote) p = closingQuote(content, p);
        }
    }

    r.m_values = splitAt(v, Separator);
    r.m_labels = splitAt(l, Separator);
    if (stripQuotes) {
        for (qsizetype i = 1; i < r.m_values.size(); ++i)
            r.m_values[i] = unquote(r.m_values.at(i).toByteArray());
    }
    return r;
}

QByteArray ZelbusResponse::item(QByteArrayView label, int occurrence, bool stripQuotes) const
{
    if (label.size() != 1 || !isLabel(label.front()) || occurrence < 1) return {};
    const char wanted = label.front();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        if (e.label != wanted || e.occurrence != occurrence) continue;
        // The value ends where the next item's label stands, whatever its letter.
        const int end =
            i + 1 < m_entries.size() ? m_entries[i + 1].valueStart - 1 : int(m_content.size()) + 1;
        const QByteArray value = m_content.mid(e.valueStart - 1, end - e.valueStart);
        return stripQuotes ? unquote(value) : value;
    }
    return {};
}

QByteArray ZelbusResponse::unquote(const QByteArray &value)
{
    if (value.isEmpty() || value.front() != Quote) return value;
    if (value.indexOf(Quote, 1) < 0) return value.mid(1);
    return value.mid(1, value.size() - 2);
}

} // namespace buslink
