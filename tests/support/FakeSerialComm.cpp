#include "FakeSerialComm.h"

#include "transport/SerialCommFactory.h"

#include <QPointer>
#include <stdexcept>

namespace testsupport {

namespace {
QPointer<FakeSerialComm> g_current;
int g_created = 0;
bool g_newFail = false;
} // namespace

FakeSerialComm::Install::Install()
{
    g_created = 0;
    buslink::serialcomm::setFactory([](const QString &, QObject *) {
        auto port = std::make_unique<FakeSerialComm>();
        port->setOpenFails(g_newFail);
        g_current = port.get();
        ++g_created;
        return port;
    });
}

FakeSerialComm::Install::~Install()
{
    g_newFail = false;
    buslink::serialcomm::setFactory({});
}

FakeSerialComm *FakeSerialComm::current()
{
    return g_current.data();
}

void FakeSerialComm::setNewPortsFailToOpen(bool on)
{
    g_newFail = on;
}

int FakeSerialComm::created()
{
    return g_created;
}

FakeSerialComm::FakeSerialComm() = default;
FakeSerialComm::~FakeSerialComm() = default;

void FakeSerialComm::receive(const QByteArray &bytes)
{
    QPointer<FakeSerialComm> self(this);
    for (char c : bytes) {
        m_in.append(c);
        raiseEvent(EvReceive);
        if (!self) return;
    }
}

void FakeSerialComm::raiseEvent(int code)
{
    m_event = code;
    emit OnComm();
}

bool FakeSerialComm::setCommPort(int port)
{
    if (m_open) return fail(PortAlreadyOpen);
    return answer([&] { m_port = port; });
}

bool FakeSerialComm::setSettings(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4 || f.contains(QString())) return fail(InvalidPropertyValue);
    return answer([&] { m_settings = text.toUpper(); });
}

std::optional<bool> FakeSerialComm::portOpen()
{
    if (!m_answering) return std::nullopt;
    return m_open;
}

bool FakeSerialComm::setPortOpen(bool open)
{
    if (open && m_openFails) return fail(InvalidPortNumber);
    return answer([&] {
        if (open && !m_open) ++m_opens;
        m_open = open;
        m_in.clear();
    });
}

bool FakeSerialComm::setHandshaking(int mode)
{
    return answer([&] { m_handshaking = mode; });
}

std::optional<int> FakeSerialComm::inBufferCount()
{
    if (!m_answering || !m_open) return std::nullopt;
    return int(m_in.size());
}

bool FakeSerialComm::setInBufferCount(int)
{
    return answer([&] { m_in.clear(); });
}

std::optional<int> FakeSerialComm::outBufferCount()
{
    if (!m_answering || !m_open) return std::nullopt;
    return m_unsent;
}

std::optional<QByteArray> FakeSerialComm::input()
{
    if (m_throwOnInput) throw std::runtime_error("serial input failed");
    if (!m_answering || !m_open) return std::nullopt;
    const qsizetype n = m_inputLen == 0 ? m_in.size() : qMin<qsizetype>(m_inputLen, m_in.size());
    QByteArray out = m_in.left(n);
    m_in.remove(0, n);
    return out;
}

bool FakeSerialComm::output(const QByteArray &data)
{
    if (!m_answering || !m_open) return fail(PortNotOpen);
    m_written += data;
    return true;
}

} // namespace testsupport
