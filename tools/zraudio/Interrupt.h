// Ctrl-C, SIGTERM and SIGHUP end timed work early but cleanly: the recording so far is in its
// file, services are released and a sound server started for the demo is stopped. A second
// signal of the same kind ends the process at once, as a user who presses Ctrl-C again expects.
#pragma once

#include <string>

void CatchInterrupts();
bool Interrupted();
// The shell's code for a program ended by the signal that came: 128 + its number (130 for
// SIGINT).
int InterruptedExit();
// "interrupted (SIGTERM)".
std::string InterruptedMessage();
