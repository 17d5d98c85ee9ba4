#include "ControlInput.h"

#include "Log.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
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
    connect(&m_server, &QLocalServer::newConnection, this, &ControlInput::onNewConnection);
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
        if (!m_stdinBuffer.trimmed().isEmpty()) {
            m_stdinBuffer.append('\n');
            dispatch(m_stdinBuffer, printLine);
        }
        qCInfo(lcControl, "end of standard input");
        emit ended();
        return;
    }
    m_stdinBuffer.append(buf, n);
    dispatch(m_stdinBuffer, printLine);
}

void ControlInput::dispatch(QByteArray &buffer, const Reply &reply)
{
    qsizetype nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(buffer.left(nl)).trimmed();
        buffer.remove(0, nl + 1);
        if (!line.isEmpty() && !line.startsWith(u'#')) m_handler(line, reply);
    }
}

bool ControlInput::listen(const QString &path, QString *error)
{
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

void ControlInput::onNewConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        const Reply reply = [guard](const QString &text) {
            if (!guard) return;
            guard->write(text.toUtf8() + '\n');
            // Now rather than at the next turn of the event loop: a client that closed its
            // sending side already (echo status | socat ...) makes the socket close next.
            guard->flush();
        };
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, reply] {
            buffer->append(socket->readAll());
            dispatch(*buffer, reply);
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace tqvsim
