#pragma once

// The terminal's image buttons: a caption with its access key on a light blue face that turns
// pale yellow under the pointer.

#include <QRect>
#include <QString>

class QWidget;

namespace remotepanel {

class MyButton;

MyButton *makeTerminalButton(QWidget *parent, const QString &objectName, const QString &caption,
                             const QRect &place);

} // namespace remotepanel
