/*
 * Works out how many objects fit the process's descriptor and thread limits, taking the tightest.
 * raiseDescriptorLimit has to run before objectCaps, which reads the soft limit as it then stands.
 */
#include "Limits.h"

#include <QLoggingCategory>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <sys/resource.h>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

namespace buslinkd {

namespace {
// Descriptors one object may hold at a time, and those the process needs for itself.
constexpr rlim_t DescriptorsPerObject = 4;
constexpr rlim_t OwnDescriptors = 64;
constexpr int MostObjects = 1024;
constexpr int MostObjectsPerUser = 256;

// Gives -1 when the file cannot be opened or holds no number; objectCaps then leaves that limit
// out.
long readLong(const char *file)
{
    long value = -1;
    if (FILE *f = std::fopen(file, "r")) {
        if (std::fscanf(f, "%ld", &value) != 1) value = -1;
        std::fclose(f);
    }
    return value;
}
} // namespace

void raiseDescriptorLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        qCWarning(lcServer) << "cannot raise the descriptor limit to" << files.rlim_max;
}

ObjectCaps objectCaps()
{
    long overall = MostObjects;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // A soft limit of 1024 leaves 960 descriptors, enough for 240 objects. The comparison
        // keeps the unsigned subtraction from wrapping.
        const rlim_t room = files.rlim_cur > OwnDescriptors ? files.rlim_cur - OwnDescriptors : 0;
        overall = std::min<long>(overall, long(room / DescriptorsPerObject));
    }
    // The thread limits count every thread of the user, or of the system; take a quarter.
    rlimit threads{};
    // Clamped to LONG_MAX first, since rlim_t may hold more than a long.
    if (getrlimit(RLIMIT_NPROC, &threads) == 0 && threads.rlim_cur != RLIM_INFINITY)
        overall = std::min<long>(overall, long(std::min<rlim_t>(threads.rlim_cur, LONG_MAX) / 4));
    const long systemThreads = readLong("/proc/sys/kernel/threads-max");
    if (systemThreads > 0) overall = std::min(overall, systemThreads / 4);
    ObjectCaps caps;
    // At least one object is allowed even when a limit works out at 0.
    caps.overall = int(std::max(1L, overall));
    caps.perUser = std::min(caps.overall, MostObjectsPerUser);
    return caps;
}

} // namespace buslinkd
