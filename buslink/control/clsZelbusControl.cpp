#include "clsZelbusControl_p.h"
#include "modProcessPriority.h"

#include <QCoreApplication>
#include <buslink/SerialDeviceMap.h>
#include <mutex>
#include <tqv318_version.h>

Q_LOGGING_CATEGORY(lcBusTransport, "buslink.transport", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBusProtocol, "buslink.protocol", QtWarningMsg)

namespace buslink {

clsZelbusControlPrivate::clsZelbusControlPrivate(clsZelbusControl *owner) : q(owner)
{
    host.setObjectName(QStringLiteral("ZelbusHost"));
}

clsZelbusControlPrivate::~clsZelbusControlPrivate() = default;

QString clsZelbusControlPrivate::errorText(erTypes code)
{
    switch (code) {
    case er_NONE:
        return QStringLiteral("No Error");
    case er_PORT_UNAVAILABLE:
        return QStringLiteral("Comm Port Unavailable");
    case er_ABORTED_READING:
        return QStringLiteral("Reading Aborted");
    case er_TIMEOUT:
        return QStringLiteral("Receive Timeout");
    case er_ZELBUS_BAD_CC:
        return QStringLiteral("ZelBus Bad Checksum");
    case er_ZELBUS_NAK:
        return QStringLiteral("ZelBus Negative Acknowlegement");
    case er_IN_PROGRESS:
        return QStringLiteral("Communication in Progress");
    case er_PORT_SETTINGS_INVALID:
        return QStringLiteral("Port Settings Invalid");
    case er_PORT_NOT_OPEN:
        return QStringLiteral("Port not Open");
    case er_PORT_FAULT:
        return QStringLiteral("Port Fault");
    case er_PARITY_ERROR:
        return QStringLiteral("Parity Error");
    case er_FRAMING_ERROR:
        return QStringLiteral("Framing Error");
    case er_BREAK_SIGNAL:
        return QStringLiteral("Break Signal Received");
    }
    return QString();
}

clsZelbusControl::clsZelbusControl(QObject *parent)
    : QObject(parent), d(std::make_unique<clsZelbusControlPrivate>(this))
{
    d->host.moveToThread(thread());
    d->engine.moveToThread(thread());
    // The ring starts with both positions at 1 (RxRing's own state).
    // Once per process: threads made afterwards inherit the class, and a server with thousands
    // of objects would otherwise go through every thread at every construction.
    static std::once_flag raised;
    std::call_once(raised, [] {
        modProcessPriority::SetProcessPriority(0, 0,
                                               modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
    });
    // Serial devices that have no number yet get one, now and whenever they are plugged in.
    SerialDeviceMap::watch();
    // Input of the link in force goes to the ring.
    d->links.setActivityHandler([this] { d->engine.takeInput(false); });
    d->links.setLineEventHandler([this](Transport::LineEvent event) { d->onLineEvent(event); });
    d->links.attachSerial();
    // Linux timers already run at millisecond resolution; there is nothing to request.
    setProtocol(pc_Zelbus);
    setSettings(QStringLiteral("9600,N,8,1"));
    d->links.raiseControlLines(false);
    setHandshaking(hs_None);
    setCommPort(com_1);
    d->links.setStartingModes();
    d->rxTermination = QByteArray(1, '\r');
    d->txTermination = QByteArray(1, '\r');
    d->echoRemoval = ec_AUTO_STRIP;
    d->timeout = 1000;
    d->links.peer().connectTimeoutMs = 1000;
    d->lastError = er_NONE;
    d->maskCharacters.clear();
    for (int c = 0; c < 32; ++c)
        d->maskCharacters.append(char(c));
}

clsZelbusControl::~clsZelbusControl()
{
    d->terminatingNow = true;
    Sleep(50);
    for (;;) {
        clock().runEvents(0, nullptr);
        Sleep(50);
        setPortOpen(false);
        if (d->links.letGo()) break;
    }
    Sleep(50);
}

void clsZelbusControl::Sleep(int32_t Dly)
{
    clock().sleep(Dly);
}

int32_t clsZelbusControl::HrTimer() const
{
    return clsZelbusControlPrivate::now();
}

QString clsZelbusControl::Version() const
{
    return QStringLiteral("%1,%2,%3,")
               .arg(TQV318_VERSION_MAJOR)
               .arg(TQV318_VERSION_MINOR)
               .arg(TQV318_VERSION_PATCH) +
           QStringLiteral("Copyright (C) 2026 the buslink authors");
}

} // namespace buslink
