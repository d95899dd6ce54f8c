#include "Interrupt.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> g_bInterrupted{false};

void OnSignal(int) { g_bInterrupted.store(true); }

} // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_bInterrupted.load(); }
