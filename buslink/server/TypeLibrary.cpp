/*
 * Parses a D-Bus introspection document into an InterfaceInfo, which keeps the members for look-up
 * together with the text of the interface element. The two accessors load their compiled-in
 * document on first use and return the same object from then on, so callers may hold the reference
 * while the program runs. The first call may come from any thread, because C++ initialises a local
 * static only once.
 */
#include "TypeLibrary.h"

#include <QFile>
#include <QXmlStreamReader>

namespace buslinkd {

std::optional<InterfaceInfo> readInterface(const QByteArray &document, QString *error)
{
    InterfaceInfo info;
    const QString text = QString::fromUtf8(document); // offsets below count characters
    QXmlStreamReader xml(text);
    MethodInfo method;
    bool inMethod = false;
    qint64 start = -1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        const auto name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (token == QXmlStreamReader::StartElement) {
            if (name == u"interface" && info.name.isEmpty()) {
                info.name = a.value(QLatin1String("name")).toString();
                // characterOffset() is just past the start tag; find where the tag began.
                start = text.lastIndexOf(u"<interface", xml.characterOffset());
            } else if (name == u"method") {
                // Starts from empty lists, so that no argument of the previous method carries
                // over.
                method = MethodInfo{a.value(QLatin1String("name")).toString(), {}, {}, {}, {}};
                inMethod = true;
            } else if (name == u"arg" && inMethod &&
                       a.value(QLatin1String("direction")) != u"out") {
                // An argument without a direction counts as an input, which is the D-Bus default
                // for methods. The inMethod test keeps the arguments of signals out.
                method.inNames << a.value(QLatin1String("name")).toString();
                method.inTypes << a.value(QLatin1String("type")).toString();
            } else if (name == u"property") {
                const auto access = a.value(QLatin1String("access"));
                PropertyInfo p{a.value(QLatin1String("name")).toString(),
                               a.value(QLatin1String("type")).toString(),
                               access == u"read" || access == u"readwrite",
                               access == u"write" || access == u"readwrite"};
                info.properties.insert(p.name, p);
                info.propertyOrder << p.name;
            } else if (name == u"signal") {
                info.signalNames << a.value(QLatin1String("name")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (name == u"method") {
                // A method that takes an s and an i gets the signature si, ready to compare with a
                // call's signature as a whole.
                method.signature = method.inTypes.join(QString());
                method.signatureUtf8 = method.signature.toUtf8();
                info.methods.insert(method.name, method);
                inMethod = false;
            } else if (name == u"interface" && info.xml.isEmpty()) {
                // The offset lies just past the end tag, so the slice includes both the opening
                // and the closing tag.
                const qint64 end = xml.characterOffset();
                info.xml = text.mid(start, end - start);
            }
        }
    }
    // The reader is also at its end after a parse error, so the loop stops there and the cause has
    // to be sorted out here.
    if (xml.hasError() || info.name.isEmpty() || info.xml.isEmpty()) {
        if (error)
            *error = xml.hasError() ? xml.errorString() : QStringLiteral("no interface element");
        return std::nullopt;
    }
    return info;
}

namespace {
InterfaceInfo load(const QString &resource)
{
    QFile file(resource);
    QString error;
    std::optional<InterfaceInfo> info;
    // A file that cannot be opened leaves info empty as well, so either failure reaches the qFatal
    // below, which ends the program.
    if (file.open(QIODevice::ReadOnly)) info = readInterface(file.readAll(), &error);
    // The files are compiled in; a broken one is a build fault, not a run-time condition.
    if (!info) qFatal("type library %s: %s", qPrintable(resource), qPrintable(error));
    return *info;
}
} // namespace

const InterfaceInfo &factoryInterface()
{
    static const InterfaceInfo info = load(QStringLiteral(":/buslink/org.tqv318.Buslink.xml"));
    return info;
}

const InterfaceInfo &controlInterface()
{
    static const InterfaceInfo info =
        load(QStringLiteral(":/buslink/org.tqv318.Buslink.clsZelbusControl.xml"));
    return info;
}

} // namespace buslinkd
