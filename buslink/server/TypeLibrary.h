#pragma once

// The interfaces the server offers, read from the introspection files that are installed as its
// type library. The server checks every call against them and serves their text as its
// introspection, so what it does and what it describes cannot drift apart.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace buslinkd {

struct MethodInfo
{
    QString name;
    QStringList inNames;
    QStringList inTypes; // one D-Bus signature per argument
    QString signature;   // the same joined, as a call's signature reads
    QByteArray signatureUtf8;
    const QString &inSignature() const { return signature; }
};

struct PropertyInfo
{
    QString name;
    QString type;
    bool readable = false;
    bool writable = false;
};

struct InterfaceInfo
{
    QString name;
    QString xml; // the <interface> element as written in the file
    QHash<QString, MethodInfo> methods;
    QHash<QString, PropertyInfo> properties;
    QStringList propertyOrder;
    QStringList signalNames;
};

// Reads the first interface of an introspection document; nullopt with `error` set when the
// document is not one.
std::optional<InterfaceInfo> readInterface(const QByteArray &document, QString *error);

// The two interfaces, from the files compiled into the program.
const InterfaceInfo &factoryInterface();
const InterfaceInfo &controlInterface();

} // namespace buslinkd
