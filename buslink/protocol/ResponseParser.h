#pragma once

// The content of a Zelbus reply taken apart into labelled items. A label is one ASCII letter (case
// counts); its value runs to the next label or the end. A double-quoted run hides letters from the
// scan; a quote that never closes hides the rest of the content. A pure value type: no I/O.

#include <QByteArray>
#include <QByteArrayView>
#include <QVariantList>
#include <vector>

namespace buslink {

class ZelbusResponse
{
public:
    // One item, in order of appearance. Positions are 1-based in the content.
    struct Entry
    {
        char label;
        int occurrence; // 1 for the first item of this label
        int valueStart; // the character after the label
    };

    ZelbusResponse() = default;

    // stripQuotes applies to the value list only; item() takes its own flag when asked.
    static ZelbusResponse parse(const QByteArray &content, bool stripQuotes);

    const QByteArray &content() const { return m_content; }
    const std::vector<Entry> &entries() const { return m_entries; }

    // The value of the given occurrence of a one-letter label; empty when there is none.
    QByteArray item(QByteArrayView label, int occurrence, bool stripQuotes) const;

    // Element 0 of the labels is empty and element i the label of item i; element 0 of the values
    // is what precedes the first label. The values split at every byte 0xFF of the content as well.
    // Built when first asked for: most readers only look up items.
    const QVariantList &labels() const;
    const QVariantList &values() const;

    // A value opened by a quote loses that quote and its last character; when the opening quote is
    // the only quote (a run that never closed), only the opening quote goes.
    static QByteArray unquote(const QByteArray &value);

    static bool isLabel(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // The separator that marks label positions in the value list.
    static constexpr char Separator = char(0xFF);

private:
    void buildLists() const;

    QByteArray m_content;
    std::vector<Entry> m_entries;
    bool m_stripQuotes = false;
    mutable bool m_listsBuilt = false;
    mutable QVariantList m_labels;
    mutable QVariantList m_values;
};

} // namespace buslink
