#include "ControlInput.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tqvsim {

namespace {

void printLine(const QString &text)
{
    // Straight to the descriptor: a script reading the reply must not wait on stdio buffers.
    static QFile out;
    if (!out.isOpen()) out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.write(text.toUtf8() + '\n');
}

} // namespace

ControlInput::ControlInput(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

ControlInput::~ControlInput() = default;

void ControlInput::readStandardInput()
{
    // One read per notification: stdin stays blocking, so the shell that shares it is not
    // left with a non-blocking terminal.
    m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_stdin.get(), &QSocketNotifier::activated, this, &ControlInput::onStdinReadable);
}

void ControlInput::onStdinReadable()
{
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_stdin->setEnabled(false);
        if (m_stdinPending.overlong || !m_stdinPending.text.trimmed().isEmpty())
            dispatch(m_stdinPending, "\n", printLine);
        qCInfo(lcControl, "end of standard input");
        emit ended();
        return;
    }
    dispatch(m_stdinPending, QByteArrayView(buf, n), printLine);
}

void ControlInput::dispatch(Pending &pending, QByteArrayView input, const Reply &reply)
{
    while (!input.isEmpty()) {
        const qsizetype nl = input.indexOf('\n');
        const QByteArrayView part = nl < 0 ? input : input.first(nl);
        input = nl < 0 ? QByteArrayView() : input.sliced(nl + 1);
        if (!pending.overlong && pending.text.size() + part.size() <= MaxLine)
            pending.text.append(part);
        else
            pending = {QByteArray(), true};
        if (nl < 0) return;
        if (pending.overlong) {
            reply(QStringLiteral("error: line too long (at most %1 characters)").arg(MaxLine));
        } else {
            const QString line = QString::fromUtf8(pending.text).trimmed();
            if (!line.isEmpty() && !line.startsWith(u'#')) m_handler(line, reply);
        }
        pending = {};
    }
}

bool ControlInput::listen(const QString &given, QString *error)
{
    // QLocalServer takes a name without a slash as one in the temporary folder.
    const QString path = QDir::current().absoluteFilePath(given);
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a socket").arg(path);
            return false;
        }
        ::unlink(p.constData()); // left behind by a simulator that was killed
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server.errorString());
        return false;
    }
    qCInfo(lcControl, "control socket %s", qUtf8Printable(m_server.fullServerName()));
    return true;
}

// One client of the control socket, on its own descriptor.
class ControlInput::Connection : public QObject
{
public:
    Connection(ControlInput *owner, int fd) : QObject(owner), m_owner(owner), m_fd(fd)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Connection::onReadable);
    }
    ~Connection() override { ::close(m_fd); }

private:
    void onReadable()
    {
        const Reply reply = [this](const QString &text) {
            // Replies are short lines; one that does not fit a client that reads nothing is
            // dropped rather than block the instrument.
            const QByteArray line = text.toUtf8() + '\n';
            (void)!::send(m_fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        };
        char buf[4096];
        ssize_t n;
        do {
            n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n > 0) {
            m_owner->dispatch(m_pending, QByteArrayView(buf, n), reply);
            return;
        }
        // The end of its input: a last command without its newline is still one.
        if (n == 0 && (m_pending.overlong || !m_pending.text.trimmed().isEmpty()))
            m_owner->dispatch(m_pending, "\n", reply);
        m_notifier.setEnabled(false);
        deleteLater();
    }

    ControlInput *m_owner;
    int m_fd;
    QSocketNotifier m_notifier{m_fd, QSocketNotifier::Read};
    Pending m_pending;
};

void ControlInput::Server::incomingConnection(quintptr descriptor)
{
    new Connection(m_owner, int(descriptor));
}

} // namespace tqvsim
