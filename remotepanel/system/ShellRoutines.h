#pragma once

// Starting another program and waiting for its end while the caller's windows stay alive.
// A command line is split into words here and never handed to a shell: the first word is the
// program (a path, or a name looked up in PATH), the others its arguments.

#include <QString>
#include <QStringList>

namespace ShellRoutines {

// Words are separated by blanks. '...' keeps everything inside as written; "..." keeps blanks and
// takes \" and \\ as a quote and a backslash; outside quotes a backslash keeps the next character.
// A quote left open makes the line malformed: the result is then empty.
QStringList splitCommandLine(const QString &commandLine);
// The word quoted so that splitCommandLine gives it back unchanged.
QString quoteArgument(const QString &word);

// Starts the command and returns when it has ended, processing the caller's events meanwhile
// (at least every 50 ms). True when a process was started and has been let go of; false at once
// when nothing could be started (an empty or malformed line, a program that does not exist).
// When the application quits during the wait, the call returns and the program keeps running.
bool RunAndWait(const QString &commandLine);

} // namespace ShellRoutines
