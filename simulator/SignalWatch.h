#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace tqvsim {

// SIGINT, SIGTERM and SIGHUP as Qt events, so the simulator can remove its port entry.
class SignalWatch : public QObject
{
    Q_OBJECT
public:
    // Call before any thread starts: the signals are blocked for the whole process.
    static void blockSignals();

    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

signals:
    void caught(int signal);

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tqvsim
