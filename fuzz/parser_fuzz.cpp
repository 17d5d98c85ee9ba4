// Fuzz target: the reply parser on arbitrary content. Byte 0 chooses quote stripping and a few
// extra look-ups; the rest is the content. Checks that every item answers what the value list
// holds and that look-ups outside the items find nothing.

#include "protocol/ResponseParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using buslink::ZelbusResponse;

namespace {

void require(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const bool strip = data[0] & 1;
    const QByteArray content(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ZelbusResponse r = ZelbusResponse::parse(content, strip);

    const auto &entries = r.entries();
    const bool anyLabel = !entries.empty();
    require(r.labels().size() == (anyLabel ? qsizetype(entries.size()) + 1 : 0));
    require(content.isEmpty() ? r.values().isEmpty() : r.values().size() >= 1);

    int counts[128] = {};
    int previousStart = 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZelbusResponse::Entry &e = entries[i];
        require(ZelbusResponse::isLabel(e.label));
        require(e.occurrence == ++counts[static_cast<unsigned char>(e.label)]);
        require(e.valueStart > previousStart && e.valueStart <= content.size() + 1);
        require(content.at(e.valueStart - 2) == e.label);
        previousStart = e.valueStart;
        require(r.labels().at(qsizetype(i) + 1).toByteArray() == QByteArray(1, e.label));
        const QByteArray value = r.item(QByteArray(1, e.label), e.occurrence, strip);
        // The value list splits at a 0xFF inside a value as well; without one they agree.
        if (!content.contains(ZelbusResponse::Separator))
            require(value == r.values().at(qsizetype(i) + 1).toByteArray());
    }

    // Look-ups that cannot match: past the last occurrence, not a letter, not one character.
    for (int c = 0; c < 128; ++c) {
        const QByteArray label(1, char(c));
        require(r.item(label, counts[c] + 1, strip).isEmpty());
        if (!ZelbusResponse::isLabel(char(c))) require(r.item(label, 1, strip).isEmpty());
    }
    require(r.item("ab", 1, strip).isEmpty());
    require(r.item(QByteArray(), 1, strip).isEmpty());
    if (size >= 3) (void)r.item(QByteArray(1, char(data[1])), int(int8_t(data[2])), strip);
    (void)ZelbusResponse::unquote(content);
    return 0;
}
