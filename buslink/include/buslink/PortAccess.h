#pragma once

// Why a serial device cannot be opened by this user right now, in words a user can act on:
// who owns it when permission is lacking, and which program holds it when it is busy.

#include <QList>
#include <QString>
#include <buslink/buslink_global.h>

namespace buslink {

class BUSLINK_EXPORT PortAccess
{
public:
    struct Holder
    {
        qint64 pid = 0;
        QString command; // the program's name, as the kernel reports it ("minicom")
        QString user;    // who runs it
    };

    // Other processes that hold the device open (from /proc, where this user may look) and the
    // owner of a lock file in /run/lock or /var/lock that names a live process.
    static QList<Holder> holders(const QString &device);

    // "COM3: permission denied on /dev/ttyUSB0. ..." with the cure that fits the device's owner:
    // the 'dialout' group only where that group owns it.
    static QString permissionDenied(const QString &portName, const QString &device);
    // "COM3: /dev/ttyUSB0 is in use by minicom (process 1234, user ann)", or a plainer sentence
    // when the holder cannot be seen.
    static QString inUse(const QString &portName, const QString &device);

    // One sentence when COMn leads to a device that exists but cannot be opened now for lack of
    // permission or because another process holds it; empty otherwise (also when the entry is
    // missing or leads nowhere: those have their own messages). Opens nothing.
    static QString problem(int number);
};

} // namespace buslink
