/*
 * Runs the simulator program for a test and talks to it as a serial client would. The wire
 * functions build and check byte blocks, SimProcess steers the program by lines on its standard
 * input and output, and PtyClient moves raw bytes over a port. start() has to succeed before
 * comPath() leads to a port, and open() before anything is read or written. Reads are limited in
 * time and return whatever has come, so callers check the result.
 */
#include "SimFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace wire {

// The first ETX is counted and ends the run; without one, as in an enquiry, all bytes count. For A
// and ETX: 0x41 ^ 0x03 = 0x42.
quint8 xorUpToEtx(QByteArrayView run)
{
    quint8 x = 0;
    for (char c : run) {
        x ^= quint8(c);
        if (c == 0x03) break;
    }
    return x;
}

// The leading 0x04 stays out of the check byte: text A gives 04 41 03 42.
QByteArray command(QByteArrayView text)
{
    const QByteArray body = text.toByteArray() + '\x03';
    return '\x04' + body + char(xorUpToEtx(body));
}

QByteArray enquiry(QByteArrayView text)
{
    const QByteArray body = text.toByteArray() + '\x05';
    return '\x04' + body + char(xorUpToEtx(body));
}

// Only the first ETX counts, since the check byte behind it may itself be 0x03. An empty or cut
// frame gives false.
bool isGoodFrame(const QByteArray &frame)
{
    const qsizetype etx = frame.indexOf('\x03');
    return etx >= 0 && etx == frame.size() - 2 &&
           quint8(frame.back()) == xorUpToEtx(frame.left(etx + 1));
}

// A value runs from its label to the next ASCII letter outside quotes: in A12B"x y" label A gives
// 12 and B gives x y. The first match wins; an absent label gives an empty array.
QByteArray item(const QByteArray &content, char label)
{
    bool quoted = false;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == label) {
            qsizetype end = i + 1;
            bool q = false;
            while (end < content.size()) {
                const char d = content[end];
                if (d == '"')
                    q = !q;
                else if (!q && ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')))
                    break;
                ++end;
            }
            QByteArray v = content.mid(i + 1, end - i - 1);
            // A lone quote both starts and ends the value, hence the test of the size.
            if (v.startsWith('"') && v.endsWith('"') && v.size() >= 2) v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

QByteArray srecord(char type, quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    // The count covers two address bytes, the data and the sum, so the data may have at most 252
    // bytes.
    bytes.append(char(data.size() + 3));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(data);
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    // Type 1 with 01 02 at 0x0010 sums to 0x18; the complement E7 ends S10500100102E7.
    bytes.append(char(~sum));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

} // namespace wire

namespace {
constexpr int StartLimitMs = 30000;
constexpr int ReplyLimitMs = 15000;

QString tempBase()
{
    const QString base = qEnvironmentVariable("BUSLINK_TEST_TMP");
    if (base.isEmpty()) return QDir::tempPath();
    // QTemporaryDir does not make its parent directory, so the base must exist first.
    QDir().mkpath(base);
    return base;
}
} // namespace

SimProcess::SimProcess(const QStringList &arguments)
    : m_dir(tempBase() + QStringLiteral("/sim-XXXXXX")), m_arguments(arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // comPath() looks in this same directory. One for each object keeps simulators running side by
    // side apart.
    env.insert(QStringLiteral("BUSLINK_PORTS_DIR"), m_dir.path() + QStringLiteral("/ports"));
    m_process.setProcessEnvironment(env);
    // The log goes to the test's own output, where CTest keeps it for a failure.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The wait after kill() collects the process; if it has already ended, that wait returns
        // at once.
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool SimProcess::start(const QStringList &extraArguments)
{
    m_process.start(QStringLiteral(TQV318_SIM_BINARY), m_arguments + extraArguments);
    if (!m_process.waitForStarted(StartLimitMs)) return false;
    m_ready = readLine();
    return m_ready.startsWith(QStringLiteral("tqv318-sim: "));
}

QString SimProcess::readLine()
{
    QDeadlineTimer deadline(StartLimitMs);
    // Lines already buffered are handed out even after the program has ended; a null string means
    // that none came.
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) return {};
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

QString SimProcess::comPath(int port) const
{
    return m_dir.path() + QStringLiteral("/ports/COM%1").arg(port);
}

// A reply is all lines up to and including the first that begins with ok or error.
QString SimProcess::control(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    QString reply;
    for (;;) {
        const QString l = readLine();
        // The marker makes silence visible in a failed comparison.
        if (l.isNull()) return reply + QStringLiteral("<no reply>");
        // The ready line comes again after "plug"; it is not part of the reply.
        if (l.startsWith(QStringLiteral("tqv318-sim: "))) {
            m_ready = l;
            continue;
        }
        if (!reply.isEmpty()) reply += u'\n';
        reply += l;
        if (l.startsWith(QStringLiteral("ok")) || l.startsWith(QStringLiteral("error")))
            return reply;
    }
}

bool SimProcess::waitForStatus(const QString &needle)
{
    QDeadlineTimer deadline(ReplyLimitMs);
    while (!deadline.hasExpired()) {
        if (control(QStringLiteral("status")).contains(needle)) return true;
        QTest::qWait(5);
    }
    qWarning("status never showed %s: %s", qPrintable(needle),
             qPrintable(control(QStringLiteral("status"))));
    return false;
}

bool SimProcess::waitReceived(int bytes)
{
    QDeadlineTimer deadline(ReplyLimitMs);
    while (!deadline.hasExpired()) {
        const QString s = control(QStringLiteral("status"));
        const qsizetype at = s.indexOf(QStringLiteral(" rx="));
        // In " rx=12 tx=3" the + 4 skips " rx=" and section() stops at the next space, leaving 12.
        if (at >= 0 && s.mid(at + 4).section(u' ', 0, 0).toInt() >= bytes) return true;
        QTest::qWait(5);
    }
    return false;
}

bool SimProcess::waitForExit()
{
    // End of input is what asks the program to finish; no signal is sent.
    m_process.closeWriteChannel();
    return m_process.waitForFinished(StartLimitMs);
}

PtyClient::~PtyClient()
{
    close();
}

static speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    }
    // Other rates become 9600 without a word.
    return B9600;
}

bool PtyClient::open(const QString &path, int baud)
{
    close();
    // Non-blocking leaves the waiting to poll() and its limits; close-on-exec keeps a simulator
    // started later from holding the port open.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    setBaud(baud);
    return true;
}

// Raw mode is essential: by default a terminal takes 0x03 as interrupt and 0x04 as end of input,
// and the blocks contain both.
void PtyClient::setBaud(int baud)
{
    termios t;
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, speedOf(baud));
    ::tcsetattr(m_fd, TCSANOW, &t);
}

void PtyClient::close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void PtyClient::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes; a full buffer is waited out, other errors end the write
        // silently.
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

QByteArray PtyClient::readUntil(const std::function<bool(const QByteArray &)> &done, int limitMs)
{
    QByteArray got;
    QDeadlineTimer deadline(limitMs);
    while (!done(got)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        // After a hang-up, bytes still waiting are read first.
        if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) break;
        char buf[4096];
        // May bring more than was asked for; the surplus is returned too, not kept for the next
        // call.
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

QByteArray PtyClient::readBytes(qsizetype count, int limitMs)
{
    return readUntil([count](const QByteArray &b) { return b.size() >= count; }, limitMs);
}

QByteArray PtyClient::readFrame(int limitMs)
{
    return readUntil(
        [](const QByteArray &b) {
            const qsizetype etx = b.indexOf('\x03');
            // One byte past the ETX, the check byte, completes the frame.
            return etx >= 0 && b.size() >= etx + 2;
        },
        limitMs);
}

QByteArray PtyClient::readUntilContains(const QByteArray &text, int limitMs)
{
    return readUntil([&text](const QByteArray &b) { return b.contains(text); }, limitMs);
}

bool PtyClient::waitHangUp(int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0) continue;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        // Whatever arrives while waiting is thrown away.
        char buf[256];
        if (::read(m_fd, buf, sizeof buf) < 0 && errno == EIO) return true;
    }
    return false;
}

QByteArray exchange(PtyClient &client, const QByteArray &block)
{
    client.write(block);
    // The byte before the check byte decides: 0x05 marks an enquiry, answered by a frame; anything
    // else gets a single byte.
    if (block.size() >= 2 && block[block.size() - 2] == '\x05')
        return client.readFrame(ReplyLimitMs);
    return client.readBytes(1, ReplyLimitMs);
}
