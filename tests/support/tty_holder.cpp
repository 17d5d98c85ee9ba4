// tty-holder: a process that holds a tty for a test until it is killed, the way another program
// would. Prints "ready" once it holds it, or the reason it could not.
//   tty-holder [--name NAME] [--exclusive] [--lock] PATH   plain open; TIOCEXCL; flock
//   tty-holder [--name NAME] [--lock] --pair               a pseudo-terminal's master and slave,
//                                                          as the simulator holds them ("ready
//                                                          /dev/pts/N")
//   tty-holder [--name NAME] --port N                      the library's serial port COMn
// With --terminal PATH first, it runs in a session of its own whose terminal is PATH.

#include <QCoreApplication>
#include <buslink/SerialComm.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int holdPath(const char *path, bool exclusive, bool lock, const char *said = "")
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || (exclusive && ::ioctl(fd, TIOCEXCL) != 0) ||
        (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        std::printf("failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("ready%s\n", said);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int holdPair(bool lock)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name + 1, sizeof name - 1) != 0) {
        std::printf("failed: %s\n", std::strerror(errno));
        return 1;
    }
    name[0] = ' ';
    return holdPath(name + 1, false, lock, name);
}

} // namespace

int main(int argc, char **argv)
{
    bool exclusive = false;
    bool lock = false;
    int port = 0;
    bool pair = false;
    const char *path = nullptr;
    const char *terminal = nullptr;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--name" && i + 1 < argc)
            ::prctl(PR_SET_NAME, argv[++i], 0, 0, 0);
        else if (a == "--exclusive")
            exclusive = true;
        else if (a == "--lock")
            lock = true;
        else if (a == "--pair")
            pair = true;
        else if (a == "--terminal" && i + 1 < argc)
            terminal = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else
            path = argv[i];
    }
    if (terminal) {
        ::setsid();
        const int fd = ::open(terminal, O_RDWR);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
            std::printf("failed: %s\n", std::strerror(errno));
            return 1;
        }
    }
    if (pair) return holdPair(lock);
    if (path) return holdPath(path, exclusive, lock);

    QCoreApplication app(argc, argv);
    const auto comm = buslink::SerialComm::create(QStringLiteral("holder"), &app);
    if (!comm->setCommPort(port) || !comm->setPortOpen(true)) {
        std::printf("failed: %s\n", qPrintable(comm->errorString()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
