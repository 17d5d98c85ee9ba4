/*
 * Turns panel widgets into images through QWidget::grab().
 */
#include "PanelSnapshot.h"

#include "PanelView.h"

namespace remotepanel::PanelSnapshot {

QImage render(const PanelDisplay &display)
{
    PanelView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.showControls();
    // Comes after showControls(), which clears the LCD and would wipe these lines.
    view.setDisplay(display);
    return grab(view);
}

QImage grab(const QWidget &view)
{
    return const_cast<QWidget &>(view).grab().toImage();
}

} // namespace remotepanel::PanelSnapshot
