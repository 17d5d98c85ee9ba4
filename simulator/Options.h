#pragma once

#include "Simulator.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace tqvsim {

struct Options
{
    Simulator::Config sim;
    int port = 1;
    QString portsDir;
    int tcpPort = -1; // -1: a pseudo-terminal
    QString controlSocket;
    bool noStdin = false;
    QStringList exec; // control commands to run at start
};

// The options, or the text to print and the exit code (help, version, a mistake).
struct OptionsExit
{
    QString text;
    int code = 0;
};

std::variant<Options, OptionsExit> parseOptions(const QStringList &arguments);

} // namespace tqvsim
