/*
 * Turns SIGINT, SIGTERM and SIGHUP into the caught signal by reading them from a signalfd in the
 * Qt event loop. blockSignals must run first, since a signal that isn't blocked takes its default
 * action instead of waiting for the descriptor.
 */
#include "SignalWatch.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tqvsim {

namespace {
sigset_t watchedSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void SignalWatch::blockSignals()
{
    const sigset_t set = watchedSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A control client that goes away must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
}

SignalWatch::SignalWatch(QObject *parent) : QObject(parent)
{
    const sigset_t set = watchedSet();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
            emit caught(int(info.ssi_signo));
    });
}

SignalWatch::~SignalWatch()
{
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
}

} // namespace tqvsim
