#pragma once

// The serial port of a bus object behind the transport interface. It attaches and detaches the
// port on the object's host, owns its line (settings, port number, handshaking, control lines),
// opens it with the pause a device needs to settle, closes it once the line is quiet, hands every
// receive event on as one notification and the port's line errors and hang-up as line events.
// Nothing else reaches the port.

#include "LineSettings.h"
#include "Transport.h"

#include <buslink/SerialComm.h>
#include <memory>
#include <vector>

namespace buslink {

class SerialLink final : public Transport
{
    Q_OBJECT
public:
    explicit SerialLink(QObject *host);
    ~SerialLink() override;

    // Creates the port on the host under the name "Zelbus"; a port still attached stays in use.
    void attach();
    bool attached() const { return bool(m_port); }
    // Removes the port from the host; its device is released at once. A port detached from
    // inside its own event is still delivering it: it goes at the next attach or detach that
    // runs outside one, or with the link.
    void detach();

    // What a port brought back is configured with: attached (a port still attached stays),
    // input of one character per event, then the line and the control lines. Failures ignored.
    void configure(const LineSettings &line);
    // The modes a port gets once, when the object is made: plain text input, one character per
    // event, a 512-character output buffer.
    void setStartingModes();

    // The port's settings text; empty while detached. A text the port refuses leaves its
    // settings as they were.
    QString settings() const;
    void setSettings(const QString &text);
    int handshaking() const;
    void setHandshaking(int mode);
    // RTS always; DTR too when asked.
    void raiseControlLines(bool dtr);
    // The port's own number; nothing while detached.
    std::optional<int> portNumber() const;
    // Only while closed; false when the port refuses the number or is detached.
    bool setPortNumber(int number);
    // The number the owner asked for, whether the port took it or not: the one an open looks for
    // in the serial device map.
    void choose(int number) { m_chosen = number; }

    // The line's open: unavailable when the serial device map knows no device of the chosen
    // number; otherwise a fresh input, the port opened, then a pause of 120 ms with no events
    // run, for the device to settle, and the line the device took.
    Opened openLink(Owner &owner) override;
    // Waits, letting events run, until the line has been quiet for a character's time or so (or
    // a bound runs out), then closes the port: a reply still arriving is not cut off.
    bool closeLink() override;
    // Throws away what the device still holds both ways and detaches the port: no quiet wait,
    // and no close that hangs on output that never drains.
    void abort() override;
    std::optional<bool> isOpen() override;
    // Output while earlier output has not left is a failure, as is a port that cannot take it.
    // Output that has been answered has left: the device is not asked again.
    WriteResult write(const QByteArray &data, int32_t timeoutMs, bool answered) override;
    qsizetype take(char *data, qsizetype max) override;
    std::optional<int> unsent() override;
    bool mayHoldInput() override;
    bool reopens() const override { return false; }
    void dropInput() override;

private:
    void onComm();
    void releaseRetired();

    QObject *m_host;
    std::unique_ptr<SerialComm> m_port;
    std::vector<std::unique_ptr<SerialComm>> m_retired;
    int baud() const; // of the settings in force, 9600 when they name none
    int m_chosen = 1;
    int m_eventDepth = 0; // inside the port's own event
    uint64_t m_taken = 0; // every character take() handed over
};

} // namespace buslink
