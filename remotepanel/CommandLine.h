#pragma once

// remotepanel's command line, checked before the window system is opened: help, version and
// every mistake are answered without a display.

#include <QStringList>

namespace remotepanel {

struct PanelOptions
{
    int port = 0; // COMn for this run only; 0: the stored port
};

// Splits off the options that QApplication takes itself (-platform, -display, ...), which the
// panel passes on untouched.
QStringList withoutWindowSystemOptions(const QStringList &arguments);

// Parses the arguments (the program's name first). Prints the help or the version and exits 0
// when asked for them; prints a usage error on standard error and exits 2.
PanelOptions parseCommandLine(const QStringList &arguments);

} // namespace remotepanel
