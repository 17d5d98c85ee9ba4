/*
 * Drives a panel window with timed actions, either key presses or display changes, and records
 * when each took place. A shared loop waits a random delay, performs an action, and checks after
 * each poll step whether the panel has completed it before scheduling the next. Everything runs in
 * nested event loops on the calling thread, where the session's signals arrive.
 */
#include "PanelDriver.h"

#include "PanelProgram.h"
#include "ProcCpu.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

namespace benchpanel {

namespace {

// Delays are drawn from 0 to 24 ms, which spreads the actions over the phases of polling.
constexpr int TickMs = 25;
constexpr int StallMs = 10000;

} // namespace

PanelDriver::PanelDriver(remotepanel::Form1 &form, quint32 seed) : m_form(form), m_random(seed) {}

// Even a display that is already filled is noticed only at the next poll step. The result is read
// afresh at the end, so a timeout with lines present still returns true.
bool PanelDriver::waitForDisplay(int ms)
{
    QEventLoop loop;
    const auto done = connect(&m_form.session(), &remotepanel::PanelSession::pollStepDone, &loop, [&] {
        if (!m_form.session().display().line1.isEmpty()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(done);
    return !m_form.session().display().line1.isEmpty();
}

// The count must be at least 1, because it is compared only after an action has completed. On a
// stall the loop ends early with m_error set; otherwise m_error stays empty.
void PanelDriver::run(int count, const std::function<void(qint64)> &act,
                      const std::function<bool()> &completed)
{
    m_error.clear();
    QEventLoop loop;
    QTimer next;
    next.setSingleShot(true);
    next.setTimerType(Qt::PreciseTimer);
    QTimer stall;
    stall.setSingleShot(true);
    int done = 0;
    bool pending = false;
    qint64 dueNs = 0;

    const auto schedule = [&] {
        const int delay = int(m_random.bounded(TickMs));
        dueNs = monotonicNs() + delay * 1000000LL;
        next.start(delay);
        // Restarted for every action, so the 10 s limit covers one delay and its completion, not
        // the whole run.
        stall.start(StallMs);
    };
    connect(&next, &QTimer::timeout, &loop, [&] {
        // A timer that comes late, because a poll step held the thread, stands for an input
        // event that waited as long: the action counts from when it was due.
        act(std::min(dueNs, monotonicNs()));
        pending = true;
    });
    connect(&stall, &QTimer::timeout, &loop, [&] {
        m_error = QStringLiteral("the panel stalled after %1 of %2").arg(done).arg(count);
        loop.quit();
    });
    const auto step = connect(&m_form.session(), &remotepanel::PanelSession::pollStepDone, &loop, [&] {
        // Steps that finish before the action is performed are ignored; otherwise the old state
        // could pass for its completion.
        if (!pending || !completed()) return;
        pending = false;
        if (++done == count)
            loop.quit();
        else
            schedule();
    });
    schedule();
    loop.exec();
    disconnect(step);
}

// After a stall the list still includes the press that was not completed.
QList<qint64> PanelDriver::pressKeys(int count)
{
    QList<qint64> presses;
    run(
        count,
        [&](qint64 atNs) {
            presses.append(atNs);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_form, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_form, &release);
        },
        // The slot is emptied only by the step that sends its command.
        [&] { return !m_form.session().KeyPending; });
    return presses;
}

QList<DisplayChange>
PanelDriver::changeDisplay(int count, const std::function<void(const QByteArray &)> &control)
{
    QList<DisplayChange> changes;
    DisplayChange current;
    run(
        count,
        [&](qint64 atNs) {
            // 30.0 to 89.9 degrees: every change differs from the last, and from the start.
            const QByteArray celsius =
                QByteArray::number(30.0 + double(changes.size() % 600) / 10.0, 'f', 1);
            // The list grows only on completion, so the values run 30.0, 30.1 and so on, and
            // change 601 is back at 30.0.
            current = DisplayChange{};
            current.mark = celsius + '\xDF';
            current.triggerNs = atNs;
            control("ambient " + celsius);
        },
        [&] {
            if (!m_form.session().display().line2.contains(current.mark)) return false;
            // Taken within the poll step's signal, so the time is that of the first finished step
            // at which the session holds the mark.
            current.shownNs = monotonicNs();
            changes.append(current);
            return true;
        });
    return changes;
}

} // namespace benchpanel
