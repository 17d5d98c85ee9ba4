#pragma once

#include <QString>

// The serial device map shared by the whole project: a folder whose entries COM<n> are
// symbolic links to tty devices.
namespace tqvsim::portmap {

// The folder: the override when given, else $BUSLINK_PORTS_DIR, else
// $XDG_CONFIG_HOME/buslink/ports (XDG_CONFIG_HOME defaulting to ~/.config).
QString folder(const QString &override = {});

QString entryPath(const QString &folder, int port);

// Makes COM<port> point at target. An existing entry is replaced only when it is a dangling
// link or leads to a pseudo-terminal (a simulator that did not clean up, or another one still
// running); anything else belongs to someone and is left alone.
bool registerEntry(const QString &folder, int port, const QString &target, QString *error);

// Removes COM<port> only while it still points at target.
bool removeEntry(const QString &folder, int port, const QString &target);

} // namespace tqvsim::portmap
