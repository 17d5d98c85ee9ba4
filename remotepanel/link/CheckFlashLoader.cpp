#include "CheckFlashLoader.h"

#include "ConfigureLink.h"
#include "SharedValues.h"
#include "frmTerminal.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QWidget>
#include <buslink/clsZelbusControl.h>
#include <memory>

Q_LOGGING_CATEGORY(lcProbe, "remotepanel.probe", QtWarningMsg)

using namespace buslink;

bool ProbeFlashLoader(clsZelbusControl &zelbus)
{
    if (zelbus.ReceiveInProgress()) zelbus.AbortRead();
    zelbus.setPortOpen(false);
    zelbus.setProtocol(pc_MasterSlave);
    // The answer is read up to the last letter of "Flash Loader".
    zelbus.setRxTermination("r");
    // The loader wakes at one speed and answers at the other.
    zelbus.setSettings(QStringLiteral("115200,n,8,1"));
    zelbus.setPortOpen(true);
    zelbus.Send("<");
    zelbus.setSettings(QStringLiteral("19200,n,8,1"));
    zelbus.setPortOpen(true);
    zelbus.Send("\r");
    const QByteArray answer = zelbus.Receive(std::nullopt, std::nullopt, QVariant(100));
    qCDebug(lcProbe) << "flash loader probe answered" << answer;
    const bool found = answer.contains("Flash Loader");
    if (found) zelbus.setPortOpen(false);
    return found;
}

void CheckFlashLoader(clsZelbusControl &zelbus, QWidget &panel)
{
    SharedValues &v = shared();
    if (ProbeFlashLoader(zelbus)) {
        v.FlashTerminalActive = true;
        zelbus.setPortOpen(false);
        panel.hide();
        QCoreApplication::processEvents();
        QThread::msleep(50);
        const auto terminal = std::make_unique<remotepanel::frmTerminal>(&panel);
        terminal->Form_Load();
        // The terminal runs in the events processed here; its unload clears the flag.
        while (v.FlashTerminalActive) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        if (!v.QuitRequested) panel.show();
    }
    // An ending program does not open its port again.
    if (!v.QuitRequested) ConfigureLink(zelbus);
}
