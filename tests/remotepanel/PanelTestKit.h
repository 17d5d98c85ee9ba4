#pragma once

// What the panel's window and session tests do alike: a settings home of their own, a click in
// the middle of a widget, and waiting for poll steps to end.

#include "PanelProgram.h"
#include "SharedValues.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace paneltest {

// A settings home of its own, and a fresh set of shared values.
struct Home
{
    Home()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        shared() = SharedValues{};
    }
    ~Home() { qunsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir dir;
};

inline void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// True once the session has ended that many poll steps, false when ms pass first.
inline bool waitSteps(remotepanel::PanelSession &session, int steps, int ms = 10000)
{
    QSignalSpy spy(&session, &remotepanel::PanelSession::pollStepDone);
    QElapsedTimer t;
    t.start();
    while (spy.count() < steps && t.elapsed() < ms)
        spy.wait(ms);
    return spy.count() >= steps;
}

inline bool waitSteps(remotepanel::Form1 &form, int steps, int ms = 10000)
{
    return waitSteps(form.session(), steps, ms);
}

} // namespace paneltest
