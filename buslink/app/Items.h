#pragma once

// A reply's items as the library gives them to GetZelbusItem. The value list splits at every
// 0xFF of the content, so its elements need not line up with the labels.

#include <QByteArray>
#include <QList>
#include <buslink/clsZelbusControl.h>

namespace tool {

struct Item
{
    QByteArray label;
    QByteArray value;
};

QList<Item> replyItems(buslink::clsZelbusControl &bus);

} // namespace tool
