#pragma once

// How a session reaches its broker: what the command line and the settings file say.

#include <QString>

namespace remotepanel::mqtt {

struct MqttOptions
{
    QString host;          // a name or an address (IPv6 without brackets)
    quint16 port = 1883;   // 1883 for mqtt://, 8883 for mqtts:// unless given
    bool tls = false;      // mqtts://: verified against caFile, else the system's CA store
    QString caFile;        // --mqtt-ca FILE
    QString passwordFile;  // --mqtt-password-file FILE; empty: [MQTT] PasswordFile of the settings
    int leaseSeconds = 120; // --mqtt-lease: control ends after this long without a key
    int comPort = 0;       // COMn of the session's topics; 0: the port this run uses
    QString hostName;      // <host> of the topics; empty: this machine's name
};

// "mqtt://host[:port]" or "mqtts://host[:port]" into options; false, with the reason, for
// anything else (a user or password in the address, a path, a query).
bool parseMqttUrl(const QString &text, MqttOptions *options, QString *why);

// A host name as a topic level: characters outside A-Z a-z 0-9 . _ - become _, at most 64.
QString topicHostName(const QString &name);

} // namespace remotepanel::mqtt
