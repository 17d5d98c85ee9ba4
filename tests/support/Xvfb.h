#pragma once

// An X server of a test's own, for what only a real window system shows. It takes a display
// number at random from a wide range and is handed out only once it holds that number's lock
// and a client can connect: with -displayfd, tests that started servers at the same time raced
// for the lowest number, and one that was ending could take the other's socket with it.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

class Xvfb
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // The display (":N") once a client can connect, or empty.
    QString start(const QStringList &extra = {})
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return {};
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 1000 + int(QRandomGenerator::global()->bounded(29000));
            // -noreset: the readiness probe below is a client too, and an X server resets when
            // its last client leaves; a test's client arriving during the reset was refused.
            m_server.start(xvfb, QStringList{QStringLiteral(":%1").arg(number),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                             QStringLiteral("-noreset")} +
                                     extra);
            if (!m_server.waitForStarted()) return {};
            if (connects(number)) return display = QStringLiteral(":%1").arg(number);
            stop(); // the number is taken, or the server did not come up
        }
        return {};
    }
    ~Xvfb() { stop(); }

    QString display;

private:
    // Whether the number's lock names this server: a server that found the number taken exits,
    // while a client would reach the other one.
    bool ownsLock(int number) const
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        return lock.open(QIODevice::ReadOnly) &&
               lock.readAll().trimmed().toLongLong() == m_server.processId();
    }

    bool connects(int number)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        QDeadlineTimer limit(20000);
        while (m_server.state() == QProcess::Running && !limit.hasExpired()) {
            if (!ownsLock(number)) {
                m_server.waitForFinished(20);
                continue;
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            if (ok) return true;
            m_server.waitForFinished(20);
        }
        return false;
    }
    void stop()
    {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) m_server.kill();
        m_server.waitForFinished(1000);
    }

    QProcess m_server;
};

} // namespace testsupport
