/*
 * Runs a one-shot timer on a kernel timerfd: expiry makes the descriptor readable, and a socket
 * notifier passes that to the event loop, which must be running for timeout() to come.
 */
#include "PreciseTimer.h"

#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tqvsim {

PreciseTimer::PreciseTimer(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) qFatal("timerfd_create failed");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PreciseTimer::onReadable);
}

PreciseTimer::~PreciseTimer()
{
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
}

void PreciseTimer::startNs(qint64 delayNs)
{
    m_active = true;
    const qint64 ns = qMax<qint64>(delayNs, 1); // zero would disarm it
    itimerspec when{};
    // 1500000000 ns splits into 1 s and 500000000 ns; the zero interval keeps it one-shot.
    when.it_value.tv_sec = time_t(ns / 1000000000);
    when.it_value.tv_nsec = long(ns % 1000000000);
    ::timerfd_settime(m_fd, 0, &when, nullptr);
}

void PreciseTimer::stop()
{
    m_active = false;
    const itimerspec off{};
    ::timerfd_settime(m_fd, 0, &off, nullptr);
}

void PreciseTimer::onReadable()
{
    quint64 expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations) return;
    if (!m_active) return;
    // Cleared before the signal, so a slot can call startNs() again.
    m_active = false;
    emit timeout();
}

} // namespace tqvsim
