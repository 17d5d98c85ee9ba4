#include "ShellRoutines.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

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

    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The end is normally noticed at once; the timer keeps the wait to 50 ms should it not be.
    QTimer check;
    check.setInterval(50);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (process->state() == QProcess::NotRunning) loop.quit();
    });
    check.start();
    if (process->state() != QProcess::NotRunning) loop.exec();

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
