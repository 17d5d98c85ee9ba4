/*
 * Maps priority classes to nice values and back, applies a class to a whole process through its
 * threads, and provides a blocking pause. SetProcessPriority reports what it reads back, not what
 * was asked.
 */
#include "modProcessPriority.h"

#include <QDir>
#include <QString>
#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace modProcessPriority {

int niceForClass(int32_t priorityClass)
{
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
        return 19;
    case BELOW_NORMAL_PRIORITY_CLASS:
        return 10;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return -5;
    case HIGH_PRIORITY_CLASS:
        return -10;
    case REALTIME_PRIORITY_CLASS:
        return -20;
    // NORMAL_PRIORITY_CLASS and unknown classes both land here.
    default:
        return 0;
    }
}

int32_t classForNice(int nice)
{
    // Bands, so that values niceForClass never yields still get a class: 12 counts as below
    // normal, -8 as high.
    if (nice >= 15) return IDLE_PRIORITY_CLASS;
    if (nice > 0) return BELOW_NORMAL_PRIORITY_CLASS;
    if (nice == 0) return NORMAL_PRIORITY_CLASS;
    if (nice >= -7) return ABOVE_NORMAL_PRIORITY_CLASS;
    if (nice >= -15) return HIGH_PRIORITY_CLASS;
    return REALTIME_PRIORITY_CLASS;
}

namespace {

bool readNice(pid_t id, int *nice)
{
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (value == -1 && errno != 0) return false;
    *nice = value;
    return true;
}

} // namespace

int32_t SetProcessPriority(int32_t ProcessId, int32_t WindowHandle, int32_t PriorityClass)
{
    Q_UNUSED(WindowHandle);
    const pid_t pid = ProcessId != 0 ? static_cast<pid_t>(ProcessId) : getpid();
    int before = 0;
    if (!readNice(pid, &before)) return 0;

    // On Linux the nice value belongs to each thread; a process's class is that of all its threads.
    const int wanted = niceForClass(PriorityClass);
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Without a readable task list, only the thread whose id equals pid is changed.
    if (tasks.isEmpty()) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), wanted);
    } else {
        for (const QString &task : tasks)
            setpriority(PRIO_PROCESS, task.toUInt(), wanted);
    }

    int after = before;
    if (!readNice(pid, &after)) return 0;
    return classForNice(after);
}

void DelayMs(const int32_t &Milliseconds)
{
    if (Milliseconds <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
    timespec left{Milliseconds / 1000, static_cast<long>(Milliseconds % 1000) * 1000000L};
    // A signal ends the sleep early; nanosleep leaves the remainder in left, so the loop resumes
    // instead of starting over.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

} // namespace modProcessPriority
