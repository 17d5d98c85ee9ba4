#pragma once

// The per-user settings store: an INI file per application name under $XDG_CONFIG_HOME. Only a
// regular file of a settings file's size is read; a symbolic link is replaced, not written
// through.

#include "LinkSettings.h"

#include <QString>
#include <cstdint>

namespace StoredSettings {

inline const QString SettingsApp = QStringLiteral("TQV318 User Interface - KPS902");
inline const QString SettingsSection = QStringLiteral("Settings");

QString filePath(const QString &app = SettingsApp);

QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &defaultValue);
// Empty when stored, else why not (also logged); the file is then left as it was.
QString SaveSetting(const QString &app, const QString &section, const QString &key,
                    const QString &value);

// A stored text as a signed 16-bit whole number; text that is not one gives the default.
int16_t toInt16(const QString &text, int16_t defaultValue);

// The four link settings as stored, with this run's port when one was given.
LinkSettings StoredLinkSettings();
// The four link settings into the shared values, and back.
void ReadLinkSettings();
// A port for this run only (remotepanel --port): read in place of the stored one, by the panel
// and the terminal alike, until the setup dialog stores another.
void SetSessionPort(int16_t port);
// The port of this run: the session's when one was given, else the stored "Port".
int16_t LinkPort();
// Empty when stored, else why not (also logged); the file is then left as it was.
QString WriteLinkSettings();

} // namespace StoredSettings
