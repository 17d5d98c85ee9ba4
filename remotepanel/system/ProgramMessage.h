#pragma once

// Every message box of the program: titled with the program's title, whichever window shows it,
// and shown as plain text, since parts of a message (a port holder's process name, a file name)
// come from outside.

#include <QMessageBox>
#include <QString>

namespace ProgramMessage {

// Shown modal over parent; the button chosen.
QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace ProgramMessage
