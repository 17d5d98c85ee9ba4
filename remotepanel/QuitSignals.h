#pragma once

// SIGINT, SIGTERM and SIGHUP as a Qt signal, so that the panel can close its port and end
// normally when a session logs out or a terminal is closed, at any moment of its run.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QuitSignals : public QObject
{
    Q_OBJECT
public:
    // Takes the three signals for the rest of the process's life; call it first thing in main.
    // One that arrives before a QuitSignals object exists waits for it. Handlers rather than a
    // blocked signal mask: programs the panel starts (a file manager for the port map) get the
    // default actions back, as a mask would be inherited.
    static void install();

    // Reports the signals caught so far and every later one, from the event loop. One instance.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void caught(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
