/*
 * Makes random tokens and judges whether a given token, Host or Origin may pass. originAllowed()
 * sends the Host through hostAllowed() first, so the loopback rule holds for both. The functions
 * keep no state between calls.
 */
#include "WebAccess.h"

#include <QRandomGenerator>
#include <QUrl>

namespace remotepanel::web {

QByteArray newToken()
{
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()),
                                          raw.size() / sizeof(quint32));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool tokenMatches(const QByteArray &given, const QByteArray &token)
{
    // An empty stored token matches nothing, not even an empty given one.
    if (token.isEmpty() || given.size() != token.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

namespace {

bool loopbackName(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

} // namespace

bool hostAllowed(const QString &host, const QHostAddress &listening)
{
    const QUrl hostUrl(QStringLiteral("http://") + host);
    if (host.isEmpty() || !hostUrl.isValid() || hostUrl.host().isEmpty()) return false;
    return !listening.isLoopback() || loopbackName(hostUrl.host());
}

bool originAllowed(const QString &origin, const QString &host, const QHostAddress &listening)
{
    if (!hostAllowed(host, listening)) return false;
    const QUrl hostUrl(QStringLiteral("http://") + host);
    if (origin.isEmpty()) return true;
    const QUrl o(origin);
    return o.scheme() == QLatin1String("http") && o.host() == hostUrl.host() &&
           o.port(80) == hostUrl.port(80) && o.path().isEmpty();
}

} // namespace remotepanel::web
