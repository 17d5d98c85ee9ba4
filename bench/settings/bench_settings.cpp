// The stored settings as the panel uses them: the start's read and the setup dialog's write, for
// a real settings file and for a 100 MB file in its place, with the process's peak memory.

#include "SharedValues.h"
#include "StoredSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

double msPerCall(int calls, const std::function<void()> &call)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(t.nsecsElapsed()) / 1e6 / calls;
}

long peakKiB()
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString file = StoredSettings::filePath();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("[Settings]\nID=1\nPort=3\nBaudRate=3\nParity=0\nFlash Path=/home/user/fw.txt\n");
    }
    std::printf("settings file of %lld bytes: read %.3f ms, write %.3f ms\n",
                QFile(file).size(), msPerCall(200, [] { StoredSettings::ReadLinkSettings(); }),
                msPerCall(200, [] { StoredSettings::WriteLinkSettings(); }));
    std::printf("peak memory so far: %ld KiB\n", peakKiB());

    // Written for real, not sparse: a file that was read would cost its size.
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        const QByteArray line = QByteArray("[Settings]\nID=1\n").leftJustified(4096, '#') + '\n';
        for (int i = 0; i < 100 * 256; ++i)
            f.write(line);
    }
    QString said;
    std::printf("100 MB file: read %.3f ms, write (refused) %.3f ms\n",
                msPerCall(20, [] { StoredSettings::ReadLinkSettings(); }),
                msPerCall(20, [&] { said = StoredSettings::WriteLinkSettings(); }));
    std::printf("  refused with: %s\n", qPrintable(said));
    std::printf("peak memory: %ld KiB\n", peakKiB());
    return 0;
}
