#pragma once

// buslink-tool's command line, checked as a whole before anything is opened.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tool {

// One thing to do on the open port, in the order given.
struct Step
{
    enum Kind { Enquire, Command, Watch };
    Kind kind = Enquire;
    QByteArray text; // the block's text for enquire and command
};

struct ToolOptions
{
    enum Verb { Ports, Exchange };
    Verb command = Ports;
    QList<Step> steps; // for Exchange: enquire and command in any number, watch last
    bool json = false; // one JSON object a line on standard output
    int port = 1;    // COMn of the serial device map
    QString portDevice; // a device path given for the port, matched to its entry when opening
    QString settings = QStringLiteral("9600,N,8,1");
    bool settingsGiven = false;
    int timeoutMs = 1000;
    // Through a serial-to-network converter instead of a serial port.
    QString host;
    int networkPort = 0;
    bool udp = false;
    QString portsDir;
    bool trace = false;
    bool timestamps = false; // on each trace line
};

// Parses the arguments (the program's name first), each given as its bytes one character per
// byte (Latin-1): the block's text goes on the 8-bit line as typed, whatever the locale. Prints
// the help or the version and exits 0 when asked for them; prints a usage error on standard
// error and exits with ExitUsage.
ToolOptions parseToolOptions(const QStringList &arguments);

} // namespace tool
