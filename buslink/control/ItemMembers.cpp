// The parsed response of the last Zelbus read and the members that read it.

#include "clsZelbusControl_p.h"

namespace buslink {

QByteArray clsZelbusControl::GetZelbusItem(const QByteArray &ItemLabel, int16_t Occurance) const
{
    return d->response.item(ItemLabel, Occurance, d->stripQuotes);
}

void clsZelbusControl::ClearZelbusResponse()
{
    d->clearZelbusResponse();
}

QByteArray clsZelbusControl::ZelBusLastSent() const
{
    return d->lastSent;
}

QByteArray clsZelbusControl::ZelBusLastReceived() const
{
    return d->lastReceived;
}

QVariant clsZelbusControl::ZelbusLabels() const
{
    return d->itemLabels ? *d->itemLabels : QVariant(d->response.labels());
}

QVariant clsZelbusControl::ZelbusValues() const
{
    return d->itemValues ? *d->itemValues : QVariant(d->response.values());
}

QByteArray clsZelbusControlPrivate::parseResponse()
{
    const QByteArray content = rawResponse.chopped(2);
    response = ZelbusResponse::parse(content, stripQuotes);
    itemLabels.reset();
    itemValues.reset();
    return content;
}

void clsZelbusControlPrivate::emptyResponseLists()
{
    // One element that holds nothing: told apart from the empty list of a parse. Every enquiry
    // empties the lists, so the one list is shared rather than made anew.
    static const QVariant emptied = QVariantList{QVariant()};
    itemLabels = emptied;
    itemValues = emptied;
}

void clsZelbusControlPrivate::clearZelbusResponse()
{
    emptyResponseLists();
    response = ZelbusResponse::parse(QByteArray(), false);
    engine.discard();
}

} // namespace buslink
