#include "Interrupt.h"

#include <signal.h>
#include <string.h>

#include <atomic>

namespace {

std::atomic<int> g_nSignal{0};

void OnSignal(int signal) { g_nSignal.store(signal); }

} // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A reader of standard output that goes away is a write error to report, not a death.
    ::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return g_nSignal.load() != 0; }

int InterruptedExit() { return 128 + (Interrupted() ? g_nSignal.load() : SIGINT); }

std::string InterruptedMessage()
{
    int signal = g_nSignal.load();
    const char *name = signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGINT";
    return std::string("interrupted (") + name + ")";
}
