#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace tqvsim {

// A one-shot timer to the microsecond. A character at 115200 baud takes 87 us; a timer of whole
// milliseconds would add most of a millisecond to every answer of the loader.
class PreciseTimer : public QObject
{
    Q_OBJECT
public:
    explicit PreciseTimer(QObject *parent = nullptr);
    ~PreciseTimer() override;

    void startNs(qint64 delayNs); // restarts a running timer; 0 or less: at once
    void stop();
    bool isActive() const { return m_active; }

signals:
    void timeout();

private:
    void onReadable();

    int m_fd = -1;
    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tqvsim
