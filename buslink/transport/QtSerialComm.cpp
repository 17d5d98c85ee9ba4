#include "QtSerialComm.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <buslink/PortAccess.h>
#include <buslink/SerialDeviceMap.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSerial, "buslink.serial", QtWarningMsg)

namespace buslink {

namespace {

struct Line
{
    qint32 baud = 9600;
    QChar parity = QLatin1Char('N');
    int dataBits = 8;
    QString stopBits = QStringLiteral("1");

    QString text() const
    {
        return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(parity).arg(dataBits).arg(stopBits);
    }
};

// A settings text is four comma-separated fields: baud, parity letter, data bits, stop bits.
std::optional<Line> parseLine(const QString &text)
{
    const QStringList f = text.split(QLatin1Char(','));
    if (f.size() != 4) return std::nullopt;
    Line line;
    bool ok = false;
    line.baud = f[0].trimmed().toInt(&ok);
    if (!ok || line.baud <= 0) return std::nullopt;
    const QString parity = f[1].trimmed().toUpper();
    if (parity.size() != 1 || !QStringLiteral("EMNOS").contains(parity)) return std::nullopt;
    line.parity = parity.at(0);
    line.dataBits = f[2].trimmed().toInt(&ok);
    if (!ok || line.dataBits < 4 || line.dataBits > 8) return std::nullopt;
    line.stopBits = f[3].trimmed();
    if (line.stopBits != QLatin1String("1") && line.stopBits != QLatin1String("1.5") &&
        line.stopBits != QLatin1String("2"))
        return std::nullopt;
    return line;
}

QSerialPort::Parity toParity(QChar c)
{
    switch (c.toLatin1()) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    case 'M':
        return QSerialPort::MarkParity;
    case 'S':
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

} // namespace

QtSerialComm::QtSerialComm()
{
    connect(&m_serial, &QSerialPort::readyRead, this, &QtSerialComm::onReadyRead);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &QtSerialComm::onError);
}

QtSerialComm::~QtSerialComm()
{
    m_closing = true;
    m_serial.close();
}

bool QtSerialComm::setCommPort(int port)
{
    clearError();
    if (m_serial.isOpen()) return fail(PortAlreadyOpen);
    if (port < 1 || port > SerialDeviceMap::MaxPort) return fail(InvalidPortNumber);
    m_port = port;
    return true;
}

bool QtSerialComm::applySettings(const QString &text)
{
    const std::optional<Line> line = parseLine(text);
    if (!line) return false;
    const bool stopOk = line->stopBits != QLatin1String("1.5");
    return line->dataBits >= 5 && stopOk && m_serial.setBaudRate(line->baud) &&
           m_serial.setDataBits(static_cast<QSerialPort::DataBits>(line->dataBits)) &&
           m_serial.setParity(toParity(line->parity)) &&
           m_serial.setStopBits(line->stopBits == QLatin1String("2") ? QSerialPort::TwoStop
                                                                     : QSerialPort::OneStop);
}

bool QtSerialComm::setSettings(const QString &text)
{
    clearError();
    const std::optional<Line> line = parseLine(text);
    if (!line) return fail(InvalidPropertyValue, text);
    if (m_serial.isOpen() && !applySettings(text)) {
        applySettings(m_settings);
        m_serial.clearError();
        return fail(SettingsRefused, text);
    }
    m_settings = line->text();
    return true;
}

bool QtSerialComm::applyHandshaking(int mode)
{
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode == 1)
        flow = QSerialPort::SoftwareControl;
    else if (mode >= 2)
        flow = QSerialPort::HardwareControl;
    bool ok = m_serial.setFlowControl(flow);
    if (ok && mode == 3) ok = linux_tty::addSoftwareFlowControl(int(m_serial.handle()));
    return ok;
}

int QtSerialComm::handshaking() const
{
    // What the open line runs, which a driver may have dropped; while closed, what was asked.
    if (!m_serial.isOpen()) return m_handshaking;
    return linux_tty::flowControl(int(m_serial.handle())).value_or(m_handshaking);
}

bool QtSerialComm::setHandshaking(int mode)
{
    clearError();
    if (mode < 0 || mode > 3) return fail(InvalidPropertyValue);
    if (m_serial.isOpen() && !applyHandshaking(mode)) return fail(SettingsRefused);
    m_handshaking = mode;
    return true;
}

bool QtSerialComm::setDTREnable(bool on)
{
    clearError();
    m_dtr = on;
    if (m_serial.isOpen() && !m_serial.setDataTerminalReady(on))
        return fail(DeviceFailed, QStringLiteral("DTR"));
    return true;
}

bool QtSerialComm::setRTSEnable(bool on)
{
    clearError();
    m_rts = on;
    // Under RTS/CTS handshaking the driver owns the line.
    if (m_serial.isOpen() && m_handshaking < 2 && !m_serial.setRequestToSend(on))
        return fail(DeviceFailed, QStringLiteral("RTS"));
    return true;
}

bool QtSerialComm::setInputMode(int mode)
{
    clearError();
    return mode == 0 || mode == 1 ? true : fail(InvalidPropertyValue);
}

bool QtSerialComm::setInputLen(int len)
{
    clearError();
    if (len < 0) return fail(InvalidPropertyValue);
    m_inputLen = len;
    return true;
}

bool QtSerialComm::setRThreshold(int count)
{
    clearError();
    if (count < 0) return fail(InvalidPropertyValue);
    m_rThreshold = count;
    return true;
}

bool QtSerialComm::setSThreshold(int count)
{
    clearError();
    return count >= 0 ? true : fail(InvalidPropertyValue);
}

bool QtSerialComm::setOutBufferSize(int size)
{
    clearError();
    if (m_serial.isOpen()) return fail(PortAlreadyOpen);
    return size > 0 ? true : fail(InvalidPropertyValue);
}

bool QtSerialComm::setInBufferSize(int size)
{
    if (!SerialComm::setInBufferSize(size)) return false;
    // Qt's own buffer is the second half of the limit: when it is full Qt stops reading.
    m_serial.setReadBufferSize(size);
    return true;
}

bool QtSerialComm::setPortOpen(bool open)
{
    clearError();
    if (!open) {
        if (m_serial.isOpen()) {
            // Closed because the device is gone (the port probe noticed first): say so once.
            if (linux_tty::hungUp(int(m_serial.handle()))) reportGone();
            m_closing = true;
            m_serial.close();
            m_closing = false;
        }
        clearInput();
        return true;
    }
    if (m_serial.isOpen()) return fail(PortAlreadyOpen);

    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(m_port);
    switch (entry.status) {
    case SerialDeviceMap::Status::Ok:
        break;
    case SerialDeviceMap::Status::PermissionDenied:
        return failSaying(PermissionDenied, PortAccess::permissionDenied(entry.name, entry.device));
    default:
        return fail(InvalidPortNumber, SerialDeviceMap::describe(entry));
    }

    m_serial.setPortName(entry.device);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        const auto err = m_serial.error();
        const QString why = m_serial.errorString();
        m_serial.clearError();
        if (err == QSerialPort::DeviceNotFoundError) return fail(InvalidPortNumber, why);
        if (err == QSerialPort::PermissionError) {
            if (::access(QFile::encodeName(entry.device).constData(), R_OK | W_OK) != 0)
                return failSaying(PermissionDenied,
                                  PortAccess::permissionDenied(entry.name, entry.device));
            return failSaying(PortInUse, PortAccess::inUse(entry.name, entry.device));
        }
        return fail(DeviceFailed, why);
    }

    // A device that will not take the chosen line runs at the nearest it takes, and says so.
    if (!applySettings(m_settings)) {
        const std::optional<Line> want = parseLine(m_settings);
        Line fallback;
        fallback.baud = want ? want->baud : 9600;
        if (!applySettings(fallback.text())) fallback.baud = m_serial.baudRate();
        qCInfo(lcSerial) << entry.device << "refused" << m_settings << "- running"
                         << fallback.text();
        m_settings = fallback.text();
    }
    if (!applyHandshaking(m_handshaking)) {
        qCInfo(lcSerial) << entry.device << "refused handshaking" << m_handshaking
                         << "- running without";
        m_handshaking = 0;
        applyHandshaking(0);
    }
    // Pseudo-terminals have no modem lines; refusals are not faults.
    m_serial.setDataTerminalReady(m_dtr);
    if (m_handshaking < 2) m_serial.setRequestToSend(m_rts);
    m_serial.clearError();

    const int fd = int(m_serial.handle());
    linux_tty::setLowLatency(fd);
    m_counters = linux_tty::readCounters(fd);
    clearInput();
    qCDebug(lcSerial) << "open COM" << m_port << entry.device << m_settings;
    return true;
}

std::optional<int> QtSerialComm::inBufferCount()
{
    clearError();
    if (!m_serial.isOpen()) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    return int(m_in.size() - m_inPos + m_serial.bytesAvailable());
}

bool QtSerialComm::setInBufferCount(int count)
{
    clearError();
    if (!m_serial.isOpen()) return fail(PortNotOpen);
    if (count != 0) return fail(InvalidPropertyValue);
    clearInput();
    m_serial.clear(QSerialPort::Input);
    return true;
}

std::optional<int> QtSerialComm::outBufferCount()
{
    clearError();
    if (!m_serial.isOpen()) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    const std::optional<int> queued = linux_tty::outputQueued(int(m_serial.handle()));
    return int(m_serial.bytesToWrite()) + queued.value_or(0);
}

std::optional<QByteArray> QtSerialComm::input()
{
    clearError();
    if (!m_serial.isOpen()) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    if (m_inPos == m_in.size()) {
        clearInput();
        m_in = m_serial.readAll();
    }
    const qsizetype held = m_in.size() - m_inPos;
    const qsizetype n = m_inputLen == 0 ? held : qMin<qsizetype>(m_inputLen, held);
    QByteArray out = m_in.mid(m_inPos, n);
    m_inPos += n;
    if (m_inPos == m_in.size()) clearInput();
    return out;
}

bool QtSerialComm::output(const QByteArray &data)
{
    clearError();
    if (!m_serial.isOpen()) return fail(PortNotOpen);
    // Hand the bytes to the kernel now, so that the output count is what has really not left.
    // With nothing queued in front of them they go straight to the device; what the kernel does
    // not take at once is queued behind.
    qsizetype done = 0;
    if (m_serial.bytesToWrite() == 0) {
        const std::optional<qsizetype> n = linux_tty::writeNow(int(m_serial.handle()), data);
        if (!n) return fail(DeviceFailed, QString::fromLocal8Bit(std::strerror(errno)));
        done = *n;
    }
    if (done < data.size()) {
        const QByteArray rest = data.mid(done);
        if (m_serial.write(rest) != rest.size()) {
            const QString why = m_serial.errorString();
            m_serial.clearError();
            return fail(DeviceFailed, why);
        }
        m_serial.flush();
    }
    return true;
}

void QtSerialComm::raise(int event)
{
    m_event = event;
    emit OnComm();
}

void QtSerialComm::checkLineEvents()
{
    if (!m_counters) return;
    const std::optional<linux_tty::LineCounters> now =
        linux_tty::readCounters(int(m_serial.handle()));
    if (!now) return;
    const linux_tty::LineCounters was = *m_counters;
    m_counters = now;
    QPointer<QtSerialComm> self(this);
    if (now->brk != was.brk) raise(EvBreak);
    if (self && now->frame != was.frame) raise(EvFrame);
    if (self && now->parity != was.parity) raise(EvRxParity);
    if (self && (now->overrun != was.overrun || now->bufOverrun != was.bufOverrun))
        raise(EvOverrun);
}

void QtSerialComm::onReadyRead()
{
    // With a limit, what does not fit waits in Qt's buffer, then in the kernel's; a read of the
    // last held character (input()) takes it in.
    const qsizetype held = m_in.size() - m_inPos;
    if (m_inBufferSize > 0 && held >= m_inBufferSize) return;
    const QByteArray data =
        m_inBufferSize > 0 ? m_serial.read(m_inBufferSize - held) : m_serial.readAll();
    QPointer<QtSerialComm> self(this);
    checkLineEvents();
    if (!self || !m_serial.isOpen()) return;
    m_in += data;
    if (m_rThreshold <= 0) return;
    // One receive event per character, as a receive threshold of 1 promises.
    for (qsizetype i = 0; i < data.size(); ++i) {
        raise(EvReceive);
        if (!self || !m_serial.isOpen() || m_inPos == m_in.size()) return;
    }
}

void QtSerialComm::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        if (m_closing || !m_serial.isOpen()) return;
        // A read that found nothing (bytes discarded between the notifier and the read) is
        // reported as a read error too; only a device that hung up or failed ends the port.
        if (error == QSerialPort::ReadError && !linux_tty::hungUp(int(m_serial.handle()))) {
            m_serial.clearError();
            return;
        }
        // Closing from inside the port's own notifier is unsafe; the flag stops the flood.
        m_closing = true;
        QMetaObject::invokeMethod(
            this, [this, why = m_serial.errorString()] { hangUp(why); }, Qt::QueuedConnection);
    }
}

// One line a user understands when an adapter is pulled; the system's words only in debug.
void QtSerialComm::reportGone()
{
    // QSerialPort names a device under /dev without that prefix.
    const QString name = m_serial.portName();
    const QString device = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    qCWarning(lcSerial).noquote() << QStringLiteral("COM%1 (%2) went away").arg(m_port).arg(device);
}

void QtSerialComm::hangUp(const QString &why)
{
    m_serial.clearError();
    if (!m_serial.isOpen()) {
        m_closing = false;
        return;
    }
    reportGone();
    qCDebug(lcSerial) << "COM" << m_port << "hang-up:" << why;
    m_serial.close();
    clearInput();
    m_closing = false;
    fail(DeviceFailed, why);
    raise(EvDcb);
}

} // namespace buslink
