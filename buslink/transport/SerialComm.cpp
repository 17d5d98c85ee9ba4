/*
 * Creates serial ports through a replaceable factory and holds behaviour that the port classes
 * share. create() asks the installed factory, or makes a termios port if there is none. read() is
 * built on the virtual input(), and the fail functions record the error code and text on the
 * object.
 */
#include "SerialCommFactory.h"
#include "TermiosSerialComm.h"

#include <QCoreApplication>
#include <buslink/SerialComm.h>
#include <cstring>

namespace buslink {

namespace {
serialcomm::Factory &factorySlot()
{
    // Built at the first call, so setFactory also works during static initialisation.
    static serialcomm::Factory factory;
    return factory;
}
} // namespace

void serialcomm::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

std::unique_ptr<SerialComm> SerialComm::create(const QString &name, QObject *host)
{
    std::unique_ptr<SerialComm> port;
    // A factory that returns null is not replaced by the real port; the caller gets the null.
    if (factorySlot())
        port = factorySlot()(name, host);
    else
        port = std::make_unique<TermiosSerialComm>();
    if (port) port->setObjectName(name);
    return port;
}

qsizetype SerialComm::read(char *data, qsizetype max)
{
    qsizetype n = 0;
    while (n < max) {
        const std::optional<QByteArray> got = input();
        // A failure after some bytes returns those bytes; -1 is returned only when nothing was
        // read before it.
        if (!got) return n > 0 ? n : -1;
        // An empty array means nothing is waiting, so read returns what it has, possibly 0,
        // instead of looping until max.
        if (got->isEmpty()) break;
        const qsizetype k = qMin(got->size(), max - n);
        std::memcpy(data + n, got->constData(), size_t(k));
        n += k;
    }
    return n;
}

QString SerialComm::describe(Error code, const QString &detail)
{
    QString text;
    switch (code) {
    case NoError:
        return QString();
    case InvalidPropertyValue:
        text = QCoreApplication::translate("SerialComm", "Invalid property value");
        break;
    case InvalidPortNumber:
        text = QCoreApplication::translate("SerialComm", "Invalid port number");
        break;
    case PortAlreadyOpen:
        text = QCoreApplication::translate("SerialComm", "Port already open");
        break;
    case PortInUse:
        text = QCoreApplication::translate("SerialComm", "The port is in use by another program");
        break;
    case PermissionDenied:
        text = QCoreApplication::translate(
            "SerialComm", "Permission denied: this user may not open the port. Add the user to the "
                          "'dialout' group (sudo adduser $USER dialout) and log in again");
        break;
    case PortNotOpen:
        text =
            QCoreApplication::translate("SerialComm", "Operation valid only when the port is open");
        break;
    case SettingsRefused:
        text = QCoreApplication::translate("SerialComm", "The device refused the line settings");
        break;
    case DeviceFailed:
        text = QCoreApplication::translate("SerialComm", "The serial device failed");
        break;
    }
    // InvalidPortNumber with detail "300" gives "Invalid port number (300)". NoError has returned
    // above, so its detail is dropped.
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

// Stores the sentence as it is, where fail() composes one with describe(). Both return false, so a
// setter can end with "return fail(...)".
bool SerialComm::failSaying(Error code, const QString &sentence)
{
    m_error = code;
    m_errorString = sentence;
    return false;
}

bool SerialComm::fail(Error code, const QString &detail)
{
    m_error = code;
    m_errorString = describe(code, detail);
    return false;
}

} // namespace buslink
