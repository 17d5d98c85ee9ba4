/*
 * Matches measured times with the simulator's logged events and turns each pair into a latency on
 * a real line. Both calculations move forward through the log with a start index, so that an event
 * already used is not matched again. Input without a match is counted as missing and adds no
 * latency.
 */
#include "Latencies.h"

#include <algorithm>

namespace benchpanel {

namespace {

// EOT, the text, ETX or ENQ, the check character.
int blockSize(const QString &text)
{
    // "01M101" has 6 characters, so its block counts 9.
    return int(text.size()) + 3;
}

// The last event before `before` that matches, or -1.
template <typename Pred>
qsizetype lastBefore(const QList<SimEvent> &events, qsizetype before, Pred pred)
{
    for (qsizetype i = before - 1; i >= 0; --i)
        if (pred(events[i])) return i;
    return -1;
}

// Counterpart of lastBefore: the first match at or after `from`, or -1.
template <typename Pred>
qsizetype firstFrom(const QList<SimEvent> &events, qsizetype from, Pred pred)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < events.size(); ++i)
        if (pred(events[i])) return i;
    return -1;
}

} // namespace

KeyFigures keyLatencies(const QList<qint64> &pressNs, const QList<SimEvent> &events,
                        const QString &block, int baud)
{
    KeyFigures f;
    f.blockCharacters = blockSize(block);
    // At 115200 baud a character takes 86805 ns, so a 9-character block takes about 0.78 ms.
    const qint64 lineNs = f.blockCharacters * characterNs(baud);
    f.blockLineMs = ms(lineNs);
    qsizetype next = 0;
    for (const qint64 press : pressNs) {
        // The logged millisecond may have begun before the press.
        const qsizetype i = firstFrom(events, next, [&](const SimEvent &e) {
            // The half millisecond is the tolerance: an event logged at 10.0 ms still matches a
            // press at 10.4 ms, but not one at 10.6 ms.
            return e.kind == SimEvent::Command && e.text == block && e.ns + 500000 > press;
        });
        if (i < 0) {
            ++f.missing;
            continue;
        }
        f.latencyMs.append(ms(events[i].ns + lineNs - press));
        next = i + 1;
    }
    return f;
}

// Follows each change through the log: forward from the display event to the answer holding the
// mark, then back over the 01M100 enquiry and the reply before it to the 01M101 enquiry. A break
// anywhere in this chain makes the change missing.
DisplayFigures displayLatencies(const QList<DisplayChange> &changes, const QList<SimEvent> &events,
                                int baud)
{
    DisplayFigures f;
    const qint64 charNs = characterNs(baud);
    QList<int> lineCharacters;
    qsizetype next = 0;
    for (const DisplayChange &c : changes) {
        // The mark is needed in two forms: readable for the text of display events, raw for the
        // bytes sent.
        const QString mark = logReadable(c.mark);
        const qsizetype changed = firstFrom(events, next, [&](const SimEvent &e) {
            return e.kind == SimEvent::Display && e.ns + 500000 > c.triggerNs &&
                   e.text.contains(mark);
        });
        const qsizetype answer =
            changed < 0 ? -1 : firstFrom(events, changed + 1, [&](const SimEvent &e) {
                return e.kind == SimEvent::Tx && e.bytes.contains(c.mark);
            });
        const auto isEnquiry = [](const char *text) {
            return [text](const SimEvent &e) {
                return e.kind == SimEvent::Enquiry && e.text == QLatin1String(text);
            };
        };
        // Searching backwards from the answer finds the enquiry that led to it, even if other
        // polls lie between the change and the answer.
        const qsizetype read = answer < 0 ? -1 : lastBefore(events, answer, isEnquiry("01M100"));
        const qsizetype changeReply = read < 0 ? -1 : lastBefore(events, read, [](const auto &e) {
            return e.kind == SimEvent::Tx;
        });
        const qsizetype ask =
            changeReply < 0 ? -1 : lastBefore(events, changeReply, isEnquiry("01M101"));
        if (ask < 0) {
            ++f.missing;
            continue;
        }
        next = answer + 1;
        const SimEvent &reply = events[answer];
        const int panelChars = blockSize(events[ask].text) + blockSize(events[read].text);
        const int simChars = int(events[changeReply].bytes.size() + reply.bytes.size());
        const qint64 panelNs = panelChars * charNs;
        const qint64 lineNs = panelNs + simChars * charNs;
        // The two panel blocks of 9 characters add 18 character times, about 1.56 ms at 115200
        // baud.
        const qint64 complete = reply.ns + reply.bytes.size() * charNs + panelNs;
        const qint64 changeNs = events[changed].ns;
        f.latencyMs.append(ms(complete - changeNs));
        f.beyondMs.append(ms(complete - changeNs - lineNs));
        f.shownMs.append(ms(c.shownNs + panelNs - changeNs));
        lineCharacters.append(panelChars + simChars);
    }
    if (!lineCharacters.isEmpty()) {
        std::sort(lineCharacters.begin(), lineCharacters.end());
        // The median, or the upper middle value for an even count: index 2 of 4.
        f.lineCharacters = lineCharacters[lineCharacters.size() / 2];
        f.lineMs = ms(f.lineCharacters * charNs);
    }
    return f;
}

} // namespace benchpanel
