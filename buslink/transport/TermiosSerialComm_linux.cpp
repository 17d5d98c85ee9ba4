#include "DisplayText.h"
#include "LockFiles.h"
#include "TermiosSerialComm.h"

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
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Bytes taken from the device per read; a reply frame fits many times over.
constexpr qsizetype ReadChunk = 4096;
} // namespace

TermiosSerialComm::TermiosSerialComm() = default;

TermiosSerialComm::~TermiosSerialComm()
{
    close();
}

bool TermiosSerialComm::setCommPort(int port)
{
    clearError();
    if (m_fd >= 0) return fail(PortAlreadyOpen);
    if (port < 1 || port > SerialDeviceMap::MaxPort) return fail(InvalidPortNumber);
    m_port = port;
    return true;
}

bool TermiosSerialComm::setSettings(const QString &text)
{
    clearError();
    const std::optional<SerialLine> line = SerialLine::parse(text);
    if (!line) return fail(InvalidPropertyValue, text);
    if (m_fd >= 0 && !linux_tty::applyLine(m_fd, *line)) {
        if (const auto was = SerialLine::parse(m_settings)) linux_tty::applyLine(m_fd, *was);
        return fail(SettingsRefused, text);
    }
    m_settings = line->text();
    return true;
}

int TermiosSerialComm::handshaking() const
{
    if (m_fd >= 0) return linux_tty::runningFlowControl(m_fd).value_or(m_handshaking);
    return m_handshaking;
}

bool TermiosSerialComm::setHandshaking(int mode)
{
    clearError();
    if (mode < 0 || mode > 3) return fail(InvalidPropertyValue);
    if (m_fd >= 0) {
        const int was = handshaking();
        if (!linux_tty::applyFlowControl(m_fd, mode)) {
            linux_tty::applyFlowControl(m_fd, was);
            return fail(SettingsRefused);
        }
        // RTS is ours again once the driver no longer runs it for RTS/CTS.
        if (mode < 2) linux_tty::setRts(m_fd, m_rts);
    }
    m_handshaking = mode;
    return true;
}

bool TermiosSerialComm::setDTREnable(bool on)
{
    clearError();
    m_dtr = on;
    if (m_fd >= 0 && !linux_tty::setDtr(m_fd, on)) return fail(DeviceFailed, QStringLiteral("DTR"));
    return true;
}

bool TermiosSerialComm::setRTSEnable(bool on)
{
    clearError();
    m_rts = on;
    // Under RTS/CTS handshaking the driver owns the line.
    if (m_fd >= 0 && handshaking() < 2 && !linux_tty::setRts(m_fd, on))
        return fail(DeviceFailed, QStringLiteral("RTS"));
    return true;
}

bool TermiosSerialComm::dtrEnable() const
{
    if (m_fd < 0) return m_dtr;
    const std::optional<linux_tty::ModemLines> lines = linux_tty::modemLines(m_fd);
    return lines ? lines->dtr : m_dtr; // a device without modem lines keeps what was asked
}

bool TermiosSerialComm::rtsEnable() const
{
    if (m_fd < 0) return m_rts;
    const std::optional<linux_tty::ModemLines> lines = linux_tty::modemLines(m_fd);
    return lines ? lines->rts : m_rts;
}

bool TermiosSerialComm::setInputMode(int mode)
{
    clearError();
    return mode == 0 || mode == 1 ? true : fail(InvalidPropertyValue);
}

bool TermiosSerialComm::setInputLen(int len)
{
    clearError();
    if (len < 0) return fail(InvalidPropertyValue);
    m_inputLen = len;
    return true;
}

bool TermiosSerialComm::setRThreshold(int count)
{
    clearError();
    if (count < 0) return fail(InvalidPropertyValue);
    m_rThreshold = count;
    return true;
}

bool TermiosSerialComm::setSThreshold(int count)
{
    clearError();
    return count >= 0 ? true : fail(InvalidPropertyValue);
}

bool TermiosSerialComm::setOutBufferSize(int size)
{
    clearError();
    if (m_fd >= 0) return fail(PortAlreadyOpen);
    return size > 0 ? true : fail(InvalidPropertyValue);
}

bool TermiosSerialComm::setPortOpen(bool open)
{
    clearError();
    if (!open) {
        // Closed because the device is gone (the port probe noticed first): say so once.
        if (m_fd >= 0 && linux_tty::hungUp(m_fd)) reportGone();
        close();
        return true;
    }
    if (m_fd >= 0) return fail(PortAlreadyOpen);
    return this->open();
}

bool TermiosSerialComm::open()
{
    const SerialDeviceMap::Entry entry = SerialDeviceMap::resolve(m_port);
    switch (entry.status) {
    case SerialDeviceMap::Status::Ok:
        break;
    case SerialDeviceMap::Status::PermissionDenied:
        return failSaying(PermissionDenied, PortAccess::permissionDenied(entry.name, entry.device));
    default:
        return fail(InvalidPortNumber, SerialDeviceMap::describe(entry));
    }

    const QByteArray path = QFile::encodeName(entry.device);
    linux_tty::ExclusiveTty claim = linux_tty::openExclusive(path);
    const int fd = claim.fd;
    if (fd < 0) {
        const int code = errno;
        switch (code) {
        case ENOTTY:
            return fail(InvalidPortNumber, entry.name + QStringLiteral(": ") +
                                               displayText(entry.device) + u' ' +
                                               linux_tty::refusalText(claim.kind));
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO: // a UART the driver knows but the hardware does not have
            return fail(InvalidPortNumber, systemError(code));
        case EACCES:
        case EPERM:
            if (::access(path.constData(), R_OK | W_OK) != 0)
                return failSaying(PermissionDenied,
                                  PortAccess::permissionDenied(entry.name, entry.device));
            return fail(DeviceFailed, systemError(code));
        case EBUSY:
            return failSaying(PortInUse, PortAccess::inUse(entry.name, entry.device));
        default:
            return fail(DeviceFailed, systemError(code));
        }
    }

    // A program that keeps only a lock file for the device (and still runs) has it too.
    if (const qint64 owner = lockfiles::liveOwner(entry.device); owner && owner != ::getpid()) {
        linux_tty::closeExclusive(claim);
        return failSaying(PortInUse, PortAccess::inUse(entry.name, entry.device));
    }

    m_claim = claim;
    m_fd = fd;
    m_device = entry.device;
    m_restore = linux_tty::saveTermios(fd, &m_saved);
    linux_tty::makeRaw(fd);

    // A device that will not take the chosen line runs at the nearest it takes, and says so.
    const SerialLine want = SerialLine::parse(m_settings).value_or(SerialLine());
    if (!linux_tty::applyLine(fd, want)) {
        SerialLine fallback;
        fallback.baud = want.baud;
        linux_tty::applyLine(fd, fallback);
        m_settings = linux_tty::runningLine(fd).value_or(fallback).text();
        qCInfo(lcSerial) << entry.device << "refused" << want.text() << "- running" << m_settings;
    }
    // A flow control the device refuses is dropped, so that handshaking() says what runs; what it
    // refuses of the modem lines reads back through dtrEnable() and rtsEnable().
    if (!linux_tty::applyFlowControl(fd, m_handshaking)) {
        qCInfo(lcSerial) << entry.device << "refused handshaking" << m_handshaking
                         << "- running without";
        m_handshaking = 0;
        linux_tty::applyFlowControl(fd, 0);
    }
    linux_tty::setDtr(fd, m_dtr);
    if (handshaking() < 2) linux_tty::setRts(fd, m_rts);
    linux_tty::setLowLatency(fd);
    m_counters = linux_tty::readCounters(fd);
    clearInput();
    m_out.clear();

    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this,
            &TermiosSerialComm::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this,
            &TermiosSerialComm::onWritable);
    qCDebug(lcSerial) << "open COM" << m_port << m_device << m_settings;
    return true;
}

void TermiosSerialComm::close()
{
    // Qt's dispatchers allow a notifier to be deleted from inside its own activation.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0) {
        if (m_restore) linux_tty::restoreTermios(m_fd, m_saved);
        linux_tty::closeExclusive(m_claim);
        m_fd = -1;
    }
    m_out.clear();
    m_counters.reset();
    clearInput();
}

std::optional<int> TermiosSerialComm::inBufferCount()
{
    clearError();
    if (m_fd < 0) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    return int(held());
}

bool TermiosSerialComm::setInBufferCount(int count)
{
    clearError();
    if (m_fd < 0) return fail(PortNotOpen);
    if (count != 0) return fail(InvalidPropertyValue);
    clearInput();
    linux_tty::flushInput(m_fd);
    resumeReading();
    return true;
}

std::optional<int> TermiosSerialComm::outBufferCount()
{
    clearError();
    if (m_fd < 0) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    return int(m_out.size()) + linux_tty::outputQueued(m_fd).value_or(0);
}

std::optional<QByteArray> TermiosSerialComm::input()
{
    clearError();
    if (m_fd < 0) {
        fail(PortNotOpen);
        return std::nullopt;
    }
    QByteArray out(m_inputLen == 0 ? held() : qMin<qsizetype>(m_inputLen, held()),
                   Qt::Uninitialized);
    read(out.data(), out.size());
    return out;
}

qsizetype TermiosSerialComm::read(char *data, qsizetype max)
{
    clearError();
    if (m_fd < 0) {
        fail(PortNotOpen);
        return -1;
    }
    const qsizetype n = qMin(max, held());
    std::memcpy(data, m_in.constData() + m_inPos, size_t(n));
    m_inPos += n;
    if (m_inPos == m_in.size()) clearInput();
    resumeReading();
    return n;
}

bool TermiosSerialComm::setInBufferSize(int size)
{
    if (!SerialComm::setInBufferSize(size)) return false;
    resumeReading();
    return true;
}

void TermiosSerialComm::resumeReading()
{
    if (m_readNotifier && !m_readNotifier->isEnabled() &&
        (m_inBufferSize == 0 || held() < m_inBufferSize))
        m_readNotifier->setEnabled(true);
}

bool TermiosSerialComm::output(const QByteArray &data)
{
    clearError();
    if (m_fd < 0) return fail(PortNotOpen);
    // With nothing queued in front of them the bytes go straight to the device, so the output
    // count is what has really not left; what the device does not take at once waits behind.
    qsizetype done = 0;
    if (m_out.isEmpty()) {
        const std::optional<qsizetype> n = linux_tty::writeNow(m_fd, data.constData(), data.size());
        if (!n) {
            const int code = errno;
            // A hang-up that came while no events ran (the pause after the open, a client
            // that has not let the thread run) is found here first: the device went away.
            if (linux_tty::hungUp(m_fd)) hangUp(systemError(code));
            return fail(DeviceFailed, systemError(code));
        }
        done = *n;
    }
    if (done < data.size()) {
        m_out.append(data.constData() + done, data.size() - done);
        m_writeNotifier->setEnabled(true);
    }
    return true;
}

void TermiosSerialComm::onWritable()
{
    const std::optional<qsizetype> n = linux_tty::writeNow(m_fd, m_out.constData(), m_out.size());
    if (!n) {
        const int code = errno;
        if (linux_tty::hungUp(m_fd)) {
            hangUp(systemError(code));
            return;
        }
        qCWarning(lcSerial) << "COM" << m_port << m_device << "write failed:" << systemError(code)
                            << "-" << m_out.size() << "bytes dropped";
        fail(DeviceFailed, systemError(code));
        m_out.clear();
    } else {
        m_out.remove(0, *n);
    }
    if (m_out.isEmpty()) m_writeNotifier->setEnabled(false);
}

void TermiosSerialComm::raise(int event)
{
    m_event = event;
    emit OnComm();
}

void TermiosSerialComm::checkLineEvents()
{
    if (!m_counters) return;
    const std::optional<linux_tty::LineCounters> now = linux_tty::readCounters(m_fd);
    if (!now) return;
    const linux_tty::LineCounters was = *m_counters;
    m_counters = now;
    QPointer<TermiosSerialComm> self(this);
    if (now->brk != was.brk) raise(EvBreak);
    if (self && now->frame != was.frame) raise(EvFrame);
    if (self && now->parity != was.parity) raise(EvRxParity);
    if (self && (now->overrun != was.overrun || now->bufOverrun != was.bufOverrun))
        raise(EvOverrun);
}

void TermiosSerialComm::onReadable()
{
    qsizetype got = 0;
    int ended = 0; // errno of a read that found the device gone, -1 for end of file
    // Under a receive limit what does not fit stays in the kernel (whose buffer, and the device's
    // flow control, then hold back the rest) until a read makes room.
    const qsizetype room = m_inBufferSize > 0 ? qMax<qsizetype>(0, m_inBufferSize - held()) : -1;
    for (;;) {
        const qsizetype chunk = room < 0 ? ReadChunk : qMin(ReadChunk, room - got);
        if (chunk <= 0) {
            m_readNotifier->setEnabled(false);
            break;
        }
        const qsizetype was = m_in.size();
        m_in.resize(was + chunk);
        const ssize_t n = ::read(m_fd, m_in.data() + was, size_t(chunk));
        m_in.resize(was + qMax<ssize_t>(n, 0));
        if (n > 0) {
            got += n;
            if (n < chunk) break; // the device has nothing more just now
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing there (input discarded between the notifier and the read) is no failure.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = n == 0 ? -1 : errno;
        break;
    }
    if (m_in.isEmpty()) clearInput();

    QPointer<TermiosSerialComm> self(this);
    checkLineEvents();
    if (!self || m_fd < 0) return;
    // One receive event per character, as a receive threshold of 1 promises; a handler that
    // takes several characters leaves fewer events to raise.
    if (m_rThreshold > 0) {
        for (qsizetype i = 0; i < got; ++i) {
            raise(EvReceive);
            if (!self || m_fd < 0 || held() == 0) break;
        }
    }
    if (!self || m_fd < 0 || !ended) return;
    // Only a device that really hung up or failed ends the port.
    if (linux_tty::hungUp(m_fd)) hangUp(ended < 0 ? QStringLiteral("hang-up") : systemError(ended));
}

// One line a user understands when an adapter is pulled; the system's words only in debug.
void TermiosSerialComm::reportGone()
{
    qCWarning(lcSerial).noquote()
        << QStringLiteral("COM%1 (%2) went away").arg(m_port).arg(m_device);
}

void TermiosSerialComm::hangUp(const QString &why)
{
    reportGone();
    qCDebug(lcSerial) << "COM" << m_port << "hang-up:" << why;
    close();
    fail(DeviceFailed, why);
    raise(EvDcb);
}

} // namespace buslink
