#include "CheckFlashLoader.h"

#include <QLoggingCategory>
#include <buslink/clsZelbusControl.h>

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
