#pragma once

// The program's own version information: its product name and the project's one version number,
// as the build writes it.

#include <QString>
#include <tqv318_version.h>

namespace VersionInfo {

// The title of the program's messages.
inline const QString ProgramTitle = QStringLiteral("TQV318 User Interface");
inline const QString ProductName = QStringLiteral("TQV318 User Interface (KPS902)");
inline constexpr int Major = TQV318_VERSION_MAJOR;
inline constexpr int Minor = TQV318_VERSION_MINOR;
inline constexpr int Revision = TQV318_VERSION_PATCH;

// "TQV318 User Interface (KPS902) v3.5.4"
inline QString productAndVersion()
{
    return ProductName + QStringLiteral(" v%1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

} // namespace VersionInfo
