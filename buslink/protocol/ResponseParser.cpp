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
    r.m_stripQuotes = stripQuotes;

    std::array<int, 128> counters{};
    const qsizetype n = content.size();
    r.m_entries.reserve(8); // a display reply has five items
    // 0-based scan; positions recorded 1-based.
    for (qsizetype p = 0; p < n; ++p) {
        const char c = content.at(p);
        if (c == Quote) {
            p = closingQuote(content, p);
        } else if (isLabel(c)) {
            const int occurrence = ++counters[static_cast<unsigned char>(c)];
            r.m_entries.push_back({c, occurrence, int(p) + 2});
            ++p;
            if (p < n && content.at(p) == Quote) p = closingQuote(content, p);
        }
    }
    return r;
}

const QVariantList &ZelbusResponse::labels() const
{
    buildLists();
    return m_labels;
}

const QVariantList &ZelbusResponse::values() const
{
    buildLists();
    return m_values;
}

void ZelbusResponse::buildLists() const
{
    if (m_listsBuilt) return;
    m_listsBuilt = true;
    // Every label becomes a separator, so the values split where labels stand and at every
    // separator byte the content already had.
    QByteArray v = m_content;
    QByteArray l;
    for (const Entry &e : m_entries) {
        v[e.valueStart - 2] = Separator;
        l.append(Separator);
        l.append(e.label);
    }
    m_values = splitAt(v, Separator);
    m_labels = splitAt(l, Separator);
    if (m_stripQuotes) {
        for (qsizetype i = 1; i < m_values.size(); ++i)
            m_values[i] = unquote(m_values.at(i).toByteArray());
    }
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
