/*
 * Builds a port's tooltip from its map entry and, for a USB adapter, from the attributes the
 * kernel exposes under /sys. describePort resolves the number and passes the entry's target to
 * usbProductOf, which tries the names from ttyNames in turn until one leads up to a directory
 * holding idVendor. Nothing is kept here between calls.
 */
#include "PortDescription.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <buslink/SerialDeviceMap.h>

using buslink::SerialDeviceMap;

namespace PortDescription {

namespace {

// The root under which /sys is read; tests point it at a made-up system, as the device map does.
QString systemPath(const QString &path)
{
    const QString root = QFile::decodeName(qgetenv("BUSLINK_SYSTEM_ROOT"));
    return root.isEmpty() ? path : root + path;
}

QString readAttribute(const QString &dir, const QString &name)
{
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

// Kernel tty names met on the way from the path to the device node.
QStringList ttyNames(const QString &devicePath)
{
    QStringList names;
    QString path = devicePath;
    // The hop limit ends a loop of links. A link /dev/x to /dev/ttyUSB0 yields x, ttyUSB0 and,
    // from the canonical path, ttyUSB0 again; the repeat is harmless, as the caller stops at its
    // first match.
    for (int hop = 0; hop < 16 && !path.isEmpty(); ++hop) {
        const QFileInfo info(path);
        names.append(info.fileName());
        if (!info.isSymLink()) break;
        path = info.symLinkTarget();
    }
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    if (!canonical.isEmpty()) names.append(QFileInfo(canonical).fileName());
    return names;
}

} // namespace

UsbProduct usbProductOf(const QString &devicePath)
{
    for (const QString &name : ttyNames(devicePath)) {
        const QString device =
            systemPath(QStringLiteral("/sys/class/tty/") + name + QStringLiteral("/device"));
        QString dir = QFileInfo(device).canonicalFilePath();
        if (dir.isEmpty()) continue;
        // Up from the tty's interface to the USB device, which carries idVendor.
        const QString top = QFileInfo(systemPath(QStringLiteral("/sys"))).canonicalFilePath();
        // The climb ends at the /sys root, so a tty that is not on USB falls through to the next
        // name.
        while (dir.size() > top.size() && dir.startsWith(top)) {
            if (QFile::exists(dir + QStringLiteral("/idVendor")))
                return {readAttribute(dir, QStringLiteral("manufacturer")),
                        readAttribute(dir, QStringLiteral("product"))};
            dir = QFileInfo(dir).path();
        }
    }
    return {};
}

QString describePort(int number)
{
    const SerialDeviceMap::Entry e = SerialDeviceMap::resolve(number);
    // A port without permission is still described, with the reason added last; other failures
    // return only the reason.
    if (e.status != SerialDeviceMap::Status::Ok &&
        e.status != SerialDeviceMap::Status::PermissionDenied)
        return SerialDeviceMap::describe(e);
    QString text = e.name + QStringLiteral(": ") + e.target;
    if (!e.device.isEmpty() && e.device != e.target) text += QStringLiteral(" (%1)").arg(e.device);
    const UsbProduct usb = usbProductOf(e.target);
    // Trimming drops the joining space when either part is missing; with both empty no line is
    // added.
    const QString maker = QStringList{usb.manufacturer, usb.product}.join(u' ').trimmed();
    if (!maker.isEmpty()) text += u'\n' + maker;
    if (e.status == SerialDeviceMap::Status::PermissionDenied)
        text += u'\n' + SerialDeviceMap::describe(e);
    return text;
}

} // namespace PortDescription
