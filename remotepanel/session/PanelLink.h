#pragma once

// Where the session's link to the instrument stands, in words a user can act on.

#include <QMetaType>
#include <QString>

namespace remotepanel {

enum class LinkState {
    Starting,    // not polled yet
    Online,      // the instrument answers
    NoAnswer,    // the port is open but the instrument does not answer
    PortMissing, // no entry in the serial device map, or its device is not connected
    NotSerial,   // the entry leads to something that is not a serial line
    PortDenied,  // no permission to open the device
    PortInUse,   // another program holds the device
    PortFailed,  // the port would not open or failed for another reason
    FlashLoader, // the instrument sits in its flash loader; the port is let go
    Ended,       // the session is over and the port closed
};

struct LinkStatus
{
    LinkState state = LinkState::Starting;
    int port = 0;   // COMn
    QString device; // what the entry leads to, empty when there is none
    // The reason with its cure, the sentence the setup dialog uses: "COM3: /dev/ttyUSB0 is in use
    // by minicom (process 1234, user ann). Close that program, or choose another port".
    QString sentence;

    bool ok() const { return state == LinkState::Online; }

    friend bool operator==(const LinkStatus &, const LinkStatus &) = default;
};

// "online", "no-answer", ...: stable words for logs and remote front ends.
QString linkStateName(LinkState state);

} // namespace remotepanel

Q_DECLARE_METATYPE(remotepanel::LinkStatus)
