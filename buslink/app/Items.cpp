/*
 * Pairs each label the bus lists, from index 1 on, with the value of its own occurrence.
 */
#include "Items.h"

#include <QHash>

namespace tool {

QList<Item> replyItems(buslink::clsZelbusControl &bus)
{
    const QVariantList labels = bus.ZelbusLabels().toList();
    QList<Item> items;
    QHash<QByteArray, int> seen;
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const QByteArray label = labels[i].toByteArray();
        // Labels b, c, b give occurrences 1, 1, 2.
        const int occurrence = ++seen[label];
        if (occurrence > INT16_MAX) break;
        items.append({label, bus.GetZelbusItem(label, int16_t(occurrence))});
    }
    return items;
}

} // namespace tool
