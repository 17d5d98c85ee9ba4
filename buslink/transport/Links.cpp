/*
 * Keeps a serial and a socket link side by side and routes open, close and recovery to the one
 * m_type selects, while the serial-line calls go to the serial link whatever is selected.
 * choosePort and setType change m_type, so steps that may run events fetch the link anew. A Gone
 * result is passed up at once, before any member is touched again.
 */
#include "Links.h"

#include "SerialLink.h"

#include <QPointer>

namespace buslink {

Links::Links(QObject *host)
    : m_host(host), m_serial(new SerialLink(host)), m_socket(new SocketLink(host)),
      m_serialLink(m_serial)
{
}

Links::~Links()
{
    // The links outlive this object, and the handlers set in setActivityHandler hold this.
    m_serial->setActivityHandler({});
    m_serial->setLineEventHandler({});
    m_socket->setActivityHandler({});
}

void Links::setActivityHandler(std::function<void()> handler)
{
    for (Transport *t : {static_cast<Transport *>(m_serial), static_cast<Transport *>(m_socket)})
        t->setActivityHandler([this, t, handler] {
            // Checked when input arrives, not when the handler is set, so a later change of type
            // takes effect by itself.
            if (t == inForce()) handler();
        });
}

void Links::setLineEventHandler(std::function<void(Transport::LineEvent)> handler)
{
    m_serial->setLineEventHandler(std::move(handler));
}

std::optional<Transport::Opened> Links::open(Transport::Owner &owner)
{
    Transport *t = inForce();
    if (!t) return std::nullopt;
    return t->open(owner);
}

bool Links::close(Transport::Owner &owner)
{
    Transport *t = inForce();
    return !t || t->close(owner);
}

Links::Chosen Links::choosePort(int previous, int number, Transport::Owner &owner)
{
    bool failed = !m_serial->attached();
    // Taken before choose() is told the new number. An empty port number never equals one, so it
    // counts as different.
    const bool same = m_serial->portNumber() == std::optional<int>(number);
    m_serial->choose(number);
    if (same) {
        // Coming back from the socket to the number the serial port still holds selects the
        // serial port again; the same number again (port re-initialisation) changes nothing.
        if (previous == Winsock && number != Winsock) m_type = UART;
    } else if (number == Winsock) {
        m_type = socket;
    } else {
        m_type = UART;
        if (owner.linkOpen(*m_serial)) {
            // The close lets events run: what is in force afterwards is what opens.
            const QPointer<QObject> alive(m_serial);
            // The serial link dies with its host, so a null pointer here means the members must
            // not be used.
            if (!close(owner) || !alive) return Chosen::Gone;
            failed |= !m_serial->setPortNumber(number);
            // Empty when a handler chose a type without a link; that is neither Gone nor No, so it
            // adds no failure.
            const std::optional<Transport::Opened> opened = open(owner);
            if (opened == Transport::Opened::Gone) return Chosen::Gone;
            failed |= opened == Transport::Opened::No;
        } else {
            failed |= !m_serial->setPortNumber(number);
        }
    }
    return failed ? Chosen::Failed : Chosen::Done;
}

Transport::Opened Links::reinitialise(const LineSettings &line, int number,
                                      Transport::Owner &owner)
{
    m_serial->configure(line);
    owner.lineTaken();
    // With number passed as previous too, a number the serial port already holds leaves m_type
    // alone: the switch back to UART needs the two to differ.
    switch (choosePort(number, number, owner)) {
    case Chosen::Gone:
        return Transport::Opened::Gone;
    case Chosen::Failed:
        owner.unavailable();
        break;
    case Chosen::Done:
        break;
    }
    if (Transport *t = inForce(); t && t->reinitialise(owner) == Transport::Opened::Gone)
        return Transport::Opened::Gone;
    Transport *t = inForce();
    return t && owner.linkOpen(*t) ? Transport::Opened::Yes : Transport::Opened::No;
}

bool Links::recoverable() const
{
    return m_serial->attached();
}

Transport::Opened Links::recover(Transport::Owner &owner)
{
    const Transport::Opened got = Transport::recover([this] { return inForce(); }, m_host, owner);
    if (got != Transport::Opened::No) return got;
    // A false close returns before m_serial is used again.
    if (!close(owner)) return Transport::Opened::Gone;
    m_serial->detach();
    return got;
}

void Links::attachSerial()
{
    m_serial->attach();
}

void Links::detachSerial()
{
    m_serial->detach();
}

bool Links::serialAttached() const
{
    return m_serial->attached();
}

void Links::setStartingModes()
{
    m_serial->setStartingModes();
}

QString Links::lineText() const
{
    return m_serial->settings();
}

void Links::setLineText(const QString &text)
{
    m_serial->setSettings(text);
}

int Links::handshaking() const
{
    return m_serial->handshaking();
}

void Links::setHandshaking(int mode)
{
    m_serial->setHandshaking(mode);
}

void Links::raiseControlLines(bool dtr)
{
    m_serial->raiseControlLines(dtr);
}

void Links::dropSerialInput()
{
    m_serial->dropInput();
}

bool Links::letGo()
{
    m_serial->detach();
    m_socket->close();
    // Read from both links after the calls, so false means at least one still holds on.
    return !m_serial->attached() && m_socket->released();
}

} // namespace buslink
