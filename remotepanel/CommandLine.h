#pragma once

// remotepanel's command line, checked before the window system is opened: help, version and
// every mistake are answered without a display.

#include "MqttOptions.h"

#include <QHostAddress>
#include <QStringList>

namespace remotepanel {

struct PanelOptions
{
    int port = 0; // COMn for this run only; 0: the stored port
    // Every --port given, in order (port is the first); more than one makes a service of a
    // session per port.
    QList<int> ports;
    bool web = false;
    QHostAddress webAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 webPort = 0; // 0: any free port
    bool webViewOpen = false;
    bool headless = false; // no window: the session serves its other front ends only
    bool mqtt = false;
    mqtt::MqttOptions mqttOptions;
};

// "[ADDRESS:]PORT" of --web: an IPv4 or bracketed IPv6 address, or localhost; loopback when
// none is given. False, with the reason, for anything else.
bool parseWebAddress(const QString &text, QHostAddress *address, quint16 *port, QString *why);

// Splits off the options that QApplication takes itself (-platform, -display, ...), which the
// panel passes on untouched.
QStringList withoutWindowSystemOptions(const QStringList &arguments);

// Parses the arguments (the program's name first). Prints the help or the version and exits 0
// when asked for them; prints a usage error on standard error and exits 2.
PanelOptions parseCommandLine(const QStringList &arguments);

} // namespace remotepanel
