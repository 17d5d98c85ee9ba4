// Prints the class SetProcessPriority reads back for this process, as the test's second opinion
// from a process that runs without privileges.

#include "modProcessPriority.h"

#include <cstdio>
#include <sys/resource.h>

int main()
{
    setpriority(PRIO_PROCESS, 0, 0);
    const int32_t got = modProcessPriority::SetProcessPriority(
        0, 0, modProcessPriority::ABOVE_NORMAL_PRIORITY_CLASS);
    std::printf("%#x %d\n", unsigned(got), getpriority(PRIO_PROCESS, 0));
    return 0;
}
