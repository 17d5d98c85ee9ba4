/*
 * Turns the outcome of a step, or of a port that did not open, into one compact JSON object.
 * stepReport takes the error and the items from the bus itself, so it has to run before another
 * exchange replaces them.
 */
#include "JsonReport.h"

#include "Items.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tool {

QString lineText(const QByteArray &bytes)
{
    // Latin-1 gives each byte the character of the same number: 0xDF becomes U+00DF.
    return QString::fromLatin1(bytes);
}

QByteArray compact(const QJsonObject &object)
{
    // A line break inside a string is escaped, so the object stays on one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray stepReport(buslink::clsZelbusControl &bus, const Step &step, const QByteArray &reply)
{
    QJsonObject o;
    const bool command = step.kind == Step::Command;
    o[QLatin1String("step")] = command ? QStringLiteral("command") : QStringLiteral("enquire");
    o[QLatin1String("text")] = lineText(step.text);
    const buslink::erTypes error = bus.LastError();
    o[QLatin1String("error")] = int(error);
    o[QLatin1String("errorText")] =
        error == buslink::er_NONE ? QString() : bus.LastErrorDescription();
    // A failed command reports ack false; a failed enquiry has neither reply nor items.
    if (command) {
        o[QLatin1String("ack")] = error == buslink::er_NONE;
    } else if (error == buslink::er_NONE) {
        o[QLatin1String("reply")] = lineText(reply);
        QJsonArray items;
        for (const Item &item : replyItems(bus))
            items.append(QJsonObject{{QLatin1String("label"), lineText(item.label)},
                                     {QLatin1String("value"), lineText(item.value)}});
        o[QLatin1String("items")] = items;
    }
    return compact(o);
}

QByteArray openReport(buslink::erTypes error, const QString &why)
{
    return compact(QJsonObject{{QLatin1String("step"), QStringLiteral("open")},
                               {QLatin1String("error"), int(error)},
                               {QLatin1String("errorText"), why}});
}

} // namespace tool
