#include "StopOnSignal.h"

#include <csignal>
#include <initializer_list>

namespace tool {

namespace {

volatile std::sig_atomic_t requested = 0;

void onSignal(int)
{
    requested = 1;
}

} // namespace

void stopOnSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a wait in poll() returns at once
    for (const int signo : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signo, &sa, nullptr);
}

bool stopRequested()
{
    return requested != 0;
}

} // namespace tool
