// buslink-tool: the serial ports the system knows, and one Zelbus exchange from the command line.

#include "ExitCodes.h"
#include "Items.h"
#include "JsonReport.h"
#include "LineTap.h"
#include "ToolOptions.h"
#include "Trace.h"
#include "Watch.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <buslink/clsZelbusControl.h>
#include <tqv318_version.h>

using namespace buslink;
using namespace tool;

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// What a user can do with an entry: use it, free it from another program, get permission, or
// mend the entry.
QString usability(const SerialDeviceMap::Entry &e)
{
    switch (e.status) {
    case SerialDeviceMap::Status::Ok: {
        if (!SerialDeviceMap::isTerminal(e.device)) return QStringLiteral("not a serial device");
        const QList<PortAccess::Holder> holders = PortAccess::holders(e.device);
        if (holders.isEmpty()) return QStringLiteral("free");
        QStringList who;
        for (const PortAccess::Holder &h : holders)
            who << QStringLiteral("%1 (process %2%3)")
                       .arg(h.command)
                       .arg(h.pid)
                       .arg(h.user.isEmpty() ? QString() : QStringLiteral(", user ") + h.user);
        return QStringLiteral("in use by ") + who.join(QStringLiteral(", "));
    }
    case SerialDeviceMap::Status::NotMapped:
        return QStringLiteral("not mapped");
    case SerialDeviceMap::Status::Missing:
        return QStringLiteral("not connected");
    case SerialDeviceMap::Status::NotADevice:
        return QStringLiteral("not a serial device");
    case SerialDeviceMap::Status::PermissionDenied:
        return QStringLiteral("no permission: ") +
               PortAccess::permissionDenied(e.name, e.device).section(QStringLiteral(": "), 1);
    }
    return QString();
}

int fail(ExitCode code, const QString &why)
{
    err() << "buslink-tool: " << why << Qt::endl;
    return code;
}

int listPorts()
{
    out() << "serial device map: " << SerialDeviceMap::folder() << '\n';
    for (const auto &e : SerialDeviceMap::list()) {
        // A simulator's entry leads through its own descriptor: show the terminal it reaches.
        const bool viaProc = e.target.startsWith(QLatin1String("/proc/")) && !e.device.isEmpty();
        out() << e.name << "\t" << (viaProc ? e.device : e.target) << "\t" << usability(e) << '\n';
    }
    return ExitOk;
}

// The library keeps a settings text it cannot use out of the port: one that reads back the
// same after two different starting points is one it took.
bool settingsAccepted(clsZelbusControl &bus, const QString &text)
{
    bus.setSettings(QStringLiteral("1200,N,8,1"));
    bus.setSettings(text);
    const QString first = bus.Settings();
    bus.setSettings(QStringLiteral("2400,E,7,2"));
    bus.setSettings(text);
    return bus.Settings() == first;
}

// Why the port would not open, in a sentence that names the cure where one is known.
QString whyNotOpen(clsZelbusControl &bus, const ToolOptions &o)
{
    if (!o.host.isEmpty())
        return QStringLiteral("no connection to %1 port %2 over %3 (%4)")
            .arg(o.host)
            .arg(o.networkPort)
            .arg(o.udp ? QStringLiteral("UDP") : QStringLiteral("TCP"), bus.LastErrorDescription());
    const QString access = PortAccess::problem(o.port);
    if (!access.isEmpty()) return access;
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(o.port);
    if (entry.status != SerialDeviceMap::Status::Ok) return SerialDeviceMap::describe(entry);
    return QStringLiteral("COM%1: %2 on %3")
        .arg(o.port)
        .arg(bus.LastErrorDescription(), entry.device);
}

QString failureText(clsZelbusControl &bus, const ToolOptions &o)
{
    switch (bus.LastError()) {
    case er_TIMEOUT:
        return QStringLiteral("no reply within %1 ms (%2)")
            .arg(o.timeoutMs)
            .arg(bus.LastErrorDescription());
    case er_ZELBUS_NAK:
        return QStringLiteral("the instrument refused the block: NAK");
    default:
        return bus.LastErrorDescription();
    }
}

// One enquiry or command on the open port; its outcome on standard output, as text or JSON.
int runStep(clsZelbusControl &bus, const ToolOptions &o, const Step &step)
{
    const bool command = step.kind == Step::Command;
    bus.Send(step.text, command ? zb_COMMAND : zb_ENQUIRY);
    QByteArray reply;
    if (!command && bus.LastError() == er_NONE) {
        reply = bus.Receive();
    }
    const erTypes error = bus.LastError();
    if (o.json) {
        out() << stepReport(bus, step, reply) << '\n';
        out().flush();
    } else if (error == er_NONE && command) {
        out() << "ACK\n";
    } else if (error == er_NONE) {
        out() << decoded(reply) << '\n';
        for (const Item &item : replyItems(bus))
            out() << "  " << QString::fromLatin1(item.label) << " = " << decoded(item.value) << '\n';
    }
    out().flush();
    if (error != er_NONE) return fail(exitCodeFor(error), failureText(bus, o));
    return ExitOk;
}

int exchange(const ToolOptions &o)
{
    clsZelbusControl bus;
    bus.setStripQuotes(true);
    if (!settingsAccepted(bus, o.settings))
        return fail(ExitUsage,
                    QStringLiteral("invalid line settings '%1' (baud,parity,data bits,stop bits, "
                                   "e.g. 9600,N,8,1)")
                        .arg(o.settings));
    bus.setSettings(o.settings);
    const QString asked = bus.Settings();
    if (o.host.isEmpty()) {
        bus.setCommPort(comTypes(o.port));
    } else {
        bus.setCommPort(Winsock);
        bus.setSktProtocol(o.udp ? UDP : TCP);
        bus.setRemoteHost(o.host);
        bus.setRemotePort(int16_t(uint16_t(o.networkPort)));
    }
    bus.setTimeout(o.timeoutMs);
    if (o.trace) traceTheLine(o.timestamps);
    bus.setPortOpen(true);
    if (bus.LastError() != er_NONE || !bus.PortOpen()) {
        const QString why = whyNotOpen(bus, o);
        if (o.json)
            out() << openReport(bus.LastError() == er_NONE ? er_PORT_NOT_OPEN : bus.LastError(), why)
                  << Qt::endl;
        return fail(ExitPortFailed, why);
    }
    // A line the device cannot run (1.5 stop bits, 4 data bits; parity on a pseudo-terminal)
    // runs at the nearest it can: say so rather than let the exchange fail mysteriously.
    if (o.host.isEmpty() && bus.Settings() != asked)
        err() << "buslink-tool: COM" << o.port << " cannot run " << asked << "; running "
              << bus.Settings() << " instead" << Qt::endl;

    for (const Step &step : o.steps) {
        if (step.kind == Step::Watch) return watch(bus, o.json, out(), err());
        const int rc = runStep(bus, o, step);
        if (rc != ExitOk) return rc;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("buslink-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQV318_VERSION_STRING));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    ToolOptions o = parseToolOptions(arguments);
    // Before the first look at the map: every part of the library reads it from there.
    if (!o.portsDir.isEmpty()) qputenv("BUSLINK_PORTS_DIR", QFile::encodeName(o.portsDir));
    if (!o.portDevice.isEmpty()) {
        QString why;
        o.port = SerialDeviceMap::numberOf(o.portDevice, &why);
        if (o.port == 0) return fail(ExitPortFailed, why);
    }
    if (o.command == ToolOptions::Ports) {
        if (o.settingsGiven) {
            clsZelbusControl bus;
            if (!settingsAccepted(bus, o.settings))
                return fail(ExitUsage,
                            QStringLiteral("invalid line settings '%1'").arg(o.settings));
        }
        return listPorts();
    }
    return exchange(o);
}
