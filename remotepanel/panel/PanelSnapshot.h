#pragma once

// The panel as a picture: the same drawing the window does, for a display that need not be on
// any screen (the web front end serves it as /snapshot.png).

#include "PanelDisplay.h"

#include <QImage>

class QWidget;

namespace remotepanel::PanelSnapshot {

// The panel, started, showing `display`, drawn by a panel view that is never shown; its pixels
// are those of the window at the pixel density of the primary screen.
QImage render(const PanelDisplay &display);
// A window or view as it is drawn now.
QImage grab(const QWidget &view);

} // namespace remotepanel::PanelSnapshot
