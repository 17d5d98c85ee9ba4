/*
 * Turns a broker address into connection options and a machine name into a topic level. The
 * address is refused step by step, each refusal with its own reason, and host and port are written
 * only once every check has passed.
 */
#include "MqttOptions.h"

#include <QUrl>

namespace remotepanel::mqtt {

bool parseMqttUrl(const QString &text, MqttOptions *options, QString *why)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty()) {
        *why = QStringLiteral("--mqtt: '%1' is not mqtt://host[:port] or mqtts://host[:port]")
                   .arg(text);
        return false;
    }
    if (!url.userInfo().isEmpty()) {
        *why = QStringLiteral("--mqtt: no user or password in the address; they go in the "
                              "settings file ([MQTT] User, PasswordFile) or "
                              "--mqtt-password-file");
        return false;
    }
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        *why = QStringLiteral("--mqtt: '%1' has more than a host and a port").arg(text);
        return false;
    }
    options->tls = scheme == QLatin1String("mqtts");
    const int port = url.port(options->tls ? 8883 : 1883);
    if (port <= 0 || port > 65535) {
        *why = QStringLiteral("--mqtt: '%1' has no port from 1 to 65535").arg(text);
        return false;
    }
    options->host = url.host();
    options->port = quint16(port);
    return true;
}

QString topicHostName(const QString &name)
{
    QString out;
    // Replacing rather than dropping keeps the length, so "lab pc#1" becomes "lab_pc_1". It also
    // removes /, + and #, which would split the topic or act as wildcards.
    for (const QChar c : name.left(64)) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        out += plain ? c : QChar(u'_');
    }
    // An empty name would leave an empty topic level.
    return out.isEmpty() ? QStringLiteral("_") : out;
}

} // namespace remotepanel::mqtt
