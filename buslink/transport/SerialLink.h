#pragma once

// The serial port of a bus object behind the transport interface. It attaches and detaches the
// port on the object's host, hands every receive event on as one notification, and relays the
// port's other events (line errors, the hang-up) for the serial members to act on.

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

    // The port itself, for the serial members (line settings, handshaking, port number); nothing
    // while detached.
    SerialComm *port() const { return m_port.get(); }
    // Creates the port on the host under the name "Zelbus"; a port still attached stays in use.
    void attach();
    // Removes the port from the host; its device is released at once. A port detached from
    // inside its own event is still delivering it: it goes at the next attach or detach that
    // runs outside one, or with the link.
    void detach();

    bool open() override;
    // Waits, letting events run, until the line has been quiet for a character's time or so (or
    // a bound runs out), then closes the port: a reply still arriving is not cut off.
    void close() override;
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

Q_SIGNALS:
    // Any event of the port other than characters received (SerialComm::Event codes).
    void portEvent(int code);

private:
    void onComm();
    void releaseRetired();

    QObject *m_host;
    std::unique_ptr<SerialComm> m_port;
    std::vector<std::unique_ptr<SerialComm>> m_retired;
    int baud() const; // of the settings in force, 9600 when they name none
    int m_eventDepth = 0; // inside the port's own event
    uint64_t m_taken = 0; // every character take() handed over
};

} // namespace buslink
