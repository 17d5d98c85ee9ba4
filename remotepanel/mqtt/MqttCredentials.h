#pragma once

// The broker's user name and password: from the settings file ([MQTT] User, PasswordFile) or
// the password file named on the command line, never from the command line itself.

#include "MqttOptions.h"

#include <QByteArray>
#include <QString>

namespace remotepanel::mqtt {

struct MqttCredentials
{
    QString user;        // empty: none
    QByteArray password; // empty: none
};

// The password file's one line. Refused, with the reason, unless it is a regular file of this
// user that nobody else may read or write, of at most 4 KiB.
bool readPasswordFile(const QString &path, QByteArray *password, QString *why);

// User and password as options and settings give them; false, with the reason, when a password
// file is named but refused, or a password comes without a user.
bool readCredentials(const MqttOptions &options, MqttCredentials *credentials, QString *why);

} // namespace remotepanel::mqtt
