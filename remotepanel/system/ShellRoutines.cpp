#include "ShellRoutines.h"

#include "Wait.h"

#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcShell, "remotepanel.shell", QtWarningMsg)

namespace ShellRoutines {

QStringList splitCommandLine(const QString &commandLine)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum { Plain, Single, Double } quote = Plain;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        switch (quote) {
        case Single:
            if (c == u'\'')
                quote = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == u'"') {
                quote = Plain;
            } else if (c == u'\\' && i + 1 < commandLine.size() &&
                       (commandLine[i + 1] == u'"' || commandLine[i + 1] == u'\\')) {
                word += commandLine[++i];
            } else {
                word += c;
            }
            break;
        case Plain:
            if (c.isSpace()) {
                if (inWord) words.append(word);
                word.clear();
                inWord = false;
                break;
            }
            inWord = true;
            if (c == u'\'')
                quote = Single;
            else if (c == u'"')
                quote = Double;
            else if (c == u'\\' && i + 1 < commandLine.size())
                word += commandLine[++i];
            else
                word += c;
            break;
        }
    }
    if (quote != Plain) return {};
    if (inWord) words.append(word);
    return words;
}

QString quoteArgument(const QString &word)
{
    if (!word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
            return c.isSpace() || c == u'\'' || c == u'"' || c == u'\\';
        }))
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool RunAndWait(const QString &commandLine)
{
    QStringList words = splitCommandLine(commandLine);
    if (words.isEmpty() || words.first().isEmpty()) return false;
    const QString program = words.takeFirst();

    // On the heap: a process still running when the wait is cut short (the application quits)
    // must not be killed by the destructor.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(words);
    // Like any program started from the panel's own terminal: same streams, environment, folder.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start();
    if (!process->waitForStarted(-1)) {
        qCDebug(lcShell) << "cannot start" << program << process->errorString();
        delete process;
        return false;
    }

    // The end is normally noticed at once; a pass lasts no more than 50 ms should it not be. The
    // wait also ends when the application quits. Nothing else destroys the process.
    buslink::Wait wait(process, std::nullopt);
    const QMetaObject::Connection ended =
        QObject::connect(process, &QProcess::finished, process, [&wait] { wait.stop(); });
    while (process->state() != QProcess::NotRunning)
        if (!wait.runLoop(50)) break;
    QObject::disconnect(ended);

    if (process->state() == QProcess::NotRunning) {
        delete process;
    } else {
        // Let it go: it is reaped when it ends, and outlives the panel if the panel ends first.
        // No parent, so nothing kills it when the application's objects are destroyed.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    return true;
}

} // namespace ShellRoutines
