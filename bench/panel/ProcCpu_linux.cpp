#include "ProcCpu.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <ctime>
#include <unistd.h>

namespace benchpanel {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

double cpuTickSeconds()
{
    return 1.0 / double(sysconf(_SC_CLK_TCK));
}

std::optional<CpuTime> processCpuTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces and parentheses; the fields start after the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Fields 14 and 15 of proc(5), utime and stime, counted from the state (field 3).
    if (fields.size() < 13) return std::nullopt;
    const double tick = cpuTickSeconds();
    return CpuTime{fields[11].toDouble() * tick, fields[12].toDouble() * tick};
}

} // namespace benchpanel
