#pragma once

// Serial ports by number. A folder of entries COM1 ... COM255, each a symbolic link to a tty
// device, is the one place that turns a number into a device: $BUSLINK_PORTS_DIR when set (that
// folder alone), else $XDG_CONFIG_HOME/buslink/ports, where serial devices seen for the first time
// get the lowest free number (COM1 up for on-board UARTs, COM3 up for USB and ACM adapters), keyed
// by their stable /dev/serial/by-id name so that an adapter keeps its number when plugged in again.

#include <QList>
#include <QString>
#include <buslink/buslink_global.h>

namespace buslink {

class BUSLINK_EXPORT SerialDeviceMap
{
public:
    static constexpr int MaxPort = 255;

    enum class Status {
        Ok,
        NotMapped,        // no entry of that number
        Missing,          // the entry names a device that is not there (adapter unplugged)
        NotADevice,       // the entry names no serial line: a file, /dev/null, a terminal, ...
        PermissionDenied, // the device is there but this user may not open it
    };

    struct Entry
    {
        int number = 0;
        QString name;      // "COM3"
        QString entryPath; // the entry in the map folder
        QString target;    // what the entry points at, as written
        QString device;    // the device node it resolves to
        Status status = Status::NotMapped;
    };

    static QString folder();
    // False when $BUSLINK_PORTS_DIR names the map: no entries are then made automatically.
    static bool automatic();

    // A look-up and a stat: true when COMn names a character device that exists.
    static bool probe(int number);
    // Where COMn leads and whether this user may open it.
    static Entry resolve(int number);
    // Every entry of the map, after giving numbers to devices seen for the first time.
    static QList<Entry> list();
    // Gives numbers to serial devices that have none yet (automatic maps only).
    static void refresh();
    // Refreshes now, and again whenever serial devices come or go, for as long as the
    // application lives (automatic maps only; needs a running event loop on the calling thread).
    // The probe itself stays a look-up: this is what lets it find an adapter plugged in later.
    static void watch();

    // True when the path leads to a terminal device (a serial port, a pseudo-terminal), told by
    // the kernel's device class without opening it.
    static bool isTerminal(const QString &device);
    // The entry that leads to a device (/dev/ttyUSB0, a /dev/serial/by-id name), matched by the
    // device it resolves to. A device the map does not name yet gets a number as a newly seen
    // adapter would (automatic maps only). 0 when there is none; *why then says why.
    static int numberOf(const QString &device, QString *why = nullptr);
    // A port as users name it: a number, COMn or a device path. 0 when the text names no port;
    // *why then says why.
    static int portFromText(const QString &text, QString *why = nullptr);

    // A sentence for the user about an entry that cannot be used.
    static QString describe(const Entry &entry);
};

} // namespace buslink
