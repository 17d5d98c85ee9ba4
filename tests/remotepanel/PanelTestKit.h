#pragma once

// What the panel's window tests do alike: a click in the middle of a widget, and waiting for
// poll steps to end.

#include "PanelProgram.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace paneltest {

inline void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// True once the panel has ended that many poll steps, false when ms pass first.
inline bool waitSteps(remotepanel::Form1 &form, int steps, int ms = 10000)
{
    QSignalSpy spy(&form.session(), &remotepanel::PanelSession::pollStepDone);
    QElapsedTimer t;
    t.start();
    while (spy.count() < steps && t.elapsed() < ms)
        spy.wait(ms);
    return spy.count() >= steps;
}

} // namespace paneltest
