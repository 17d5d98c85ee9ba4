#pragma once

// The links of one bus object and which of them is in force. The object sees the link in force
// through the transport interface and the serial line's settings through this class; it never
// learns which link it has. Both links live as long as the object: choosing one leaves the
// other as it was (a serial port left open stays open and held, a connection stays up), so
// coming back to it finds it so.
//
// Every procedure here that runs events reads the link in force again after each step: a handler
// may choose another one meanwhile, or a type that has none.

#include "LineSettings.h"
#include "SocketLink.h"
#include "Transport.h"

#include <buslink/enums.h>
#include <functional>
#include <optional>

namespace buslink {

class SerialLink;

class Links
{
public:
    // Makes both links on host, which owns them and delivers their events.
    explicit Links(QObject *host);
    // The links go with their host, after this: from now on they announce nothing.
    ~Links();

    // Nothing for a type that has no link. Asked on every receive: inline.
    Transport *inForce() const
    {
        switch (m_type) {
        case UART:
            return m_serialLink;
        case socket:
            return m_socket;
        }
        return nullptr;
    }
    portTypes type() const { return m_type; }
    void setType(portTypes type) { m_type = type; }

    // Input is announced for the link in force only; the serial line's events whichever is.
    void setActivityHandler(std::function<void()> handler);
    void setLineEventHandler(std::function<void(Transport::LineEvent)> handler);

    // Opens or closes the link in force; nothing when there is none.
    std::optional<Transport::Opened> open(Transport::Owner &owner);
    bool close(Transport::Owner &owner);

    // A port number chosen (0, Winsock, the socket): the link it puts in force, and the serial
    // port's own number changed where it differs (the port closed and opened again around it when
    // open). Failed: a step failed (a detached port, a number refused, an open that failed).
    enum class Chosen { Done, Failed, Gone };
    Chosen choosePort(int previous, int number, Transport::Owner &owner);

    // After a port fault: the serial port attached again where it went and configured with line,
    // the port number chosen again, then the link in force re-initialised. Yes when it is open
    // afterwards.
    Transport::Opened reinitialise(const LineSettings &line, int number, Transport::Owner &owner);
    // Only a bus object whose serial port is attached recovers, whichever link is in force.
    bool recoverable() const;
    // Brings the link in force back; when the owner gives up (No), closes it and detaches the
    // serial port.
    Transport::Opened recover(Transport::Owner &owner);

    // The serial line, whichever link is in force.
    void attachSerial();
    void detachSerial();
    bool serialAttached() const;
    void setStartingModes();
    // The serial port's settings text; empty while detached.
    QString lineText() const;
    void setLineText(const QString &text);
    int handshaking() const;
    void setHandshaking(int mode);
    void raiseControlLines(bool dtr);
    // Drops what the serial port holds and has not handed on.
    void dropSerialInput();

    // Where the socket connects to; taken at each open.
    SocketPeer &peer() { return m_socket->peer(); }
    const SocketPeer &peer() const { return m_socket->peer(); }

    // Ending: detaches the serial port and closes the socket; true once both have let go.
    bool letGo();

private:
    QObject *m_host;
    SerialLink *m_serial; // both owned by the host
    SocketLink *m_socket;
    Transport *m_serialLink; // the serial link as a link, for inForce
    portTypes m_type = UART;
};

} // namespace buslink
