// The parsed response of the last Zelbus read and the members that read it.

#include "control/clsZelbusControl_p.h"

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

void clsZelbusControlPrivate::parseResponse()
{
    response = ZelbusResponse::parse(rawResponse.chopped(2), stripQuotes);
    itemLabels.reset();
    itemValues.reset();
}

void clsZelbusControlPrivate::emptyResponseLists()
{
    // One element that holds nothing: told apart from the empty list of a parse.
    itemLabels = QVariantList{QVariant()};
    itemValues = QVariantList{QVariant()};
}

void clsZelbusControlPrivate::clearZelbusResponse()
{
    emptyResponseLists();
    response = ZelbusResponse::parse(QByteArray(), false);
    discardInput();
}

} // namespace buslink
