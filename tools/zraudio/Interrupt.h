// Ctrl-C (or a termination request) ends timed work early but cleanly: files recorded so far
// are written, services are released and a sound server started for the demo is stopped.
#pragma once

// The shell's code for a program ended by SIGINT.
constexpr int kInterruptedExit = 130;

void CatchInterrupts();
bool Interrupted();
