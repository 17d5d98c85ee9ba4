/*
 * Runs a message box and blocks in exec until it is answered, then converts the integer result
 * back to the button.
 */
#include "ProgramMessage.h"

#include "VersionInfo.h"

namespace ProgramMessage {

QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                 QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, VersionInfo::ProgramTitle, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace ProgramMessage
