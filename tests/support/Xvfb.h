#pragma once

// An X server of a test's own, for what only a real window system shows. It takes a display
// number of its own choosing and is handed out only once a client can connect: with -displayfd,
// tests that start servers at the same time in one suite raced for the lowest number, and a
// server that ends frees its number before it removes its socket.

#include <QDeadlineTimer>
#include <QProcess>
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
            const int number = 200 + int((::getpid() * 7 + attempt * 131) % 700);
            m_server.start(xvfb, QStringList{QStringLiteral(":%1").arg(number),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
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
    bool connects(int number)
    {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        QDeadlineTimer limit(20000);
        while (m_server.state() == QProcess::Running && !limit.hasExpired()) {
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
