#pragma once

// Operates a panel window in this process at random moments of its poll cycle and notes when
// each action happened and when the panel had its result.

#include "Latencies.h"

#include <QObject>
#include <QRandomGenerator>
#include <functional>

namespace remotepanel {
class Form1;
}

namespace benchpanel {

class PanelDriver : public QObject
{
    Q_OBJECT
public:
    PanelDriver(remotepanel::Form1 &form, quint32 seed);

    // Until the panel holds the instrument's display.
    bool waitForDisplay(int ms);

    // The Down key (command 01M103, which the home screen ignores), pressed and released `count`
    // times, each once the last one's command has gone; returns the moments of the presses.
    QList<qint64> pressKeys(int count);

    // Changes the temperature on the home screen `count` times through `control`, each once the
    // panel shows the last change.
    QList<DisplayChange> changeDisplay(int count,
                                       const std::function<void(const QByteArray &)> &control);

    QString error() const { return m_error; }

private:
    // `count` times: `act` at a random moment within one poll tick after the last action was
    // completed, which `completed`, asked after every poll step, says.
    void run(int count, const std::function<void(qint64 atNs)> &act,
             const std::function<bool()> &completed);

    remotepanel::Form1 &m_form;
    QRandomGenerator m_random;
    QString m_error;
};

} // namespace benchpanel
