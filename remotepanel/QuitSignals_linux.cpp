#include "QuitSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};
int selfPipe[2] = {-1, -1};

// Async-signal-safe: one byte, the signal's number, into the pipe.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(selfPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void QuitSignals::install()
{
    if (selfPipe[0] >= 0) return;
    // Without the pipe the default actions stay: ending at once beats a signal that is lost.
    if (::pipe2(selfPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        selfPipe[0] = selfPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : watched)
        ::sigaction(s, &action, nullptr);
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    install();
    if (selfPipe[0] < 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(selfPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        ssize_t n;
        while ((n = ::read(selfPipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                emit caught(int(bytes[i]));
        }
    });
}

// The handlers stay: a signal during the program's own ending is one more byte in the pipe,
// not a death by the default action after the port was closed.
QuitSignals::~QuitSignals() = default;
