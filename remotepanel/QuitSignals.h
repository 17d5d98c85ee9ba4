#pragma once

// SIGINT, SIGTERM and SIGHUP as a Qt signal, so that the panel can close its port and end
// normally when a session logs out or a terminal is closed.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QuitSignals : public QObject
{
    Q_OBJECT
public:
    // Handlers rather than a blocked signal mask: programs the panel starts (a file manager for
    // the port map) get the default actions back, as a mask would be inherited. One instance.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void caught(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
