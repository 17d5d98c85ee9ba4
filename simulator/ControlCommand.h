#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

namespace tqvsim {

// One line of the control input, taken apart.
struct ControlCommand
{
    enum Verb {
        Help,
        Status,
        NakNext,
        BadCcNext,
        Mute,
        Unmute,
        Garbage, // number: how many bytes
        Stray,   // bytes: the character to put before the next reply
        Slow,    // number: extra milliseconds before each reply
        Unplug,
        Plug,
        Loader,
        Instrument,
        Flood,   // number: 1 on, 0 off
        Fault,   // bytes: the text for the LCD
        Dut,     // value in ohms, or open
        Ambient, // value in degrees Celsius
        Quit,
    };
    Verb verb = Help;
    int number = 0;
    double value = 0;
    bool open = false;
    QByteArray bytes;
};

// A parsed command, or the reason the line is not one.
std::variant<ControlCommand, QString> parseControlLine(const QString &line);

QString controlHelp();

} // namespace tqvsim
