/*
 * Turns the state of a port into a LinkStatus holding state, port number, device and a sentence
 * for the user. Each of the three builders resolves the port afresh through SerialDeviceMap, so
 * the answer reflects the mapping at that moment. log() then compares two such statuses and writes
 * the newer sentence only when the change matters.
 */
#include "LinkDiagnosis.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>

Q_LOGGING_CATEGORY(lcLink, "remotepanel.link", QtInfoMsg)

using buslink::SerialDeviceMap;

namespace remotepanel::LinkDiagnosis {

namespace {

QString tr(const char *text)
{
    // Free functions have no tr() of their own, so the translation context is named here; without
    // a translation the source text comes back.
    return QCoreApplication::translate("LinkDiagnosis", text);
}

// "COM3 (/dev/ttyUSB0)", or "COM3" for an entry that leads nowhere.
QString portAndDevice(const SerialDeviceMap::Entry &entry)
{
    const QString device = entry.device.isEmpty() ? entry.target : entry.device;
    return device.isEmpty() ? entry.name : QStringLiteral("%1 (%2)").arg(entry.name, device);
}

LinkStatus status(LinkState state, const SerialDeviceMap::Entry &entry, const QString &sentence)
{
    return {state, entry.number, entry.device.isEmpty() ? entry.target : entry.device, sentence};
}

} // namespace

LinkStatus online(int port)
{
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(port);
    return status(LinkState::Online, entry,
                  tr("%1: the instrument answers").arg(portAndDevice(entry)));
}

LinkStatus silent(int port)
{
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(port);
    return status(LinkState::NoAnswer, entry,
                  tr("%1: the instrument does not answer. Check that it is switched on and "
                     "connected, and its ID, baud rate and data/parity in the setup")
                      .arg(portAndDevice(entry)));
}

LinkStatus portFailure(int port, bool wasOpen, const QString &detail)
{
    using Status = SerialDeviceMap::Status;
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(port);
    // The checks run from the most specific cause to the least: a mapping or permission problem
    // first, then another holder of the port, and only then the general sentences.
    switch (entry.status) {
    case Status::NotMapped:
        return status(LinkState::PortMissing, entry,
                      SerialDeviceMap::describe(entry) +
                          tr(". Choose another port in the setup, or add an entry for it"));
    case Status::Missing:
        return status(LinkState::PortMissing, entry,
                      SerialDeviceMap::describe(entry) +
                          tr(". Connect it, or choose another port in the setup"));
    case Status::NotADevice:
        return status(LinkState::NotSerial, entry,
                      SerialDeviceMap::describe(entry) + tr(". Choose another port in the setup"));
    case Status::PermissionDenied:
        return status(LinkState::PortDenied, entry, SerialDeviceMap::describe(entry));
    case Status::Ok:
        break;
    }
    if (!buslink::PortAccess::holders(entry.device).isEmpty())
        return status(LinkState::PortInUse, entry,
                      buslink::PortAccess::inUse(entry.name, entry.device));
    // The brackets belong to the detail, so an empty one leaves no stray " ()" in the sentence.
    const QString why = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    if (wasOpen)
        return status(LinkState::NoAnswer, entry,
                      tr("%1: no valid answer from the instrument%2. Check its ID, baud rate and "
                         "data/parity in the setup")
                          .arg(portAndDevice(entry), why));
    // One arg() call fills both places, so a percent sign in the device name or detail is not
    // taken for a placeholder.
    return status(LinkState::PortFailed, entry,
                  tr("%1 could not be opened%2").arg(portAndDevice(entry), why));
}

void log(const LinkStatus &previous, const LinkStatus &now)
{
    // Only state and port count: a new sentence or device alone is not logged, which keeps
    // repeated identical failures to one line.
    if (now.state == previous.state && now.port == previous.port) return;
    // A start that finds the instrument, and the end, are not news.
    if (now.state == LinkState::Ended) return;
    // Online is still logged after a failure, for example when NoAnswer turns into Online.
    if (now.state == LinkState::Online && previous.state == LinkState::Starting) return;
    qCInfo(lcLink).noquote() << now.sentence;
}

} // namespace remotepanel::LinkDiagnosis
