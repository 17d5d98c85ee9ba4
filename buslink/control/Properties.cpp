// The members that store a value and little else.

#include "clsZelbusControl_p.h"

namespace buslink {

bool clsZelbusControl::ReceiveInProgress() const
{
    return d->receiveInProgress;
}

pcTypes clsZelbusControl::Protocol() const
{
    return d->protocol;
}

void clsZelbusControl::setProtocol(pcTypes value)
{
    d->protocol = value;
    d->links.raiseControlLines(d->wantsDtr());
}

int32_t clsZelbusControl::LastTransactionTime() const
{
    return d->lastTransactionTime;
}

erTypes clsZelbusControl::LastError()
{
    if (d->portFaulted) d->portReinit();
    return d->lastError;
}

void clsZelbusControl::setLastError(erTypes value)
{
    d->lastError = value;
}

QString clsZelbusControl::LastErrorDescription()
{
    return clsZelbusControlPrivate::errorText(LastError());
}

void clsZelbusControl::AbortRead()
{
    d->abortPending = true;
}

QString clsZelbusControl::Tag() const
{
    return d->tag;
}

void clsZelbusControl::setTag(const QString &value)
{
    d->tag = value;
}

ecTypes clsZelbusControl::EchoRemoval() const
{
    return d->echoRemoval;
}

void clsZelbusControl::setEchoRemoval(ecTypes value)
{
    d->echoRemoval = value;
}

int32_t clsZelbusControl::Timeout() const
{
    return d->timeout;
}

void clsZelbusControl::setTimeout(int32_t value)
{
    d->timeout = value;
}

bool clsZelbusControl::StripQuotes() const
{
    return d->stripQuotes;
}

void clsZelbusControl::setStripQuotes(bool value)
{
    d->stripQuotes = value;
}

QByteArray clsZelbusControl::MaskCharacters() const
{
    return d->maskCharacters;
}

void clsZelbusControl::setMaskCharacters(const QByteArray &value)
{
    d->maskCharacters = value;
}

QByteArray clsZelbusControl::RxTermination() const
{
    return d->termination();
}

void clsZelbusControl::setRxTermination(const QByteArray &value)
{
    d->rxTermination = value;
}

QByteArray clsZelbusControl::TxTermination() const
{
    return d->txTermination;
}

void clsZelbusControl::setTxTermination(const QByteArray &value)
{
    d->txTermination = value;
}

} // namespace buslink
