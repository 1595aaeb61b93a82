#pragma once

#include <csignal>
#include <initializer_list>

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE are only noted: each part that must stop looks at the note and
// stops itself, where it is safe to.

// Blocks these signals in this thread and in every thread it starts from now on, and
// takes them from a signalfd instead: a signal sent before a check is seen by it, also when
// the encoder it ended was seen to end first. Signals ignored when we were started (a
// background job of a non-interactive shell ignores SIGINT) stay ignored, for the encoders
// too. Call before any thread is started. If the descriptors cannot be made, the signals
// keep their default action.
void catchInterrupts();

// The signal mask we were started with: the programs we start get it, not ours.
sigset_t startSignalMask();

// The first signal caught, or 0.
int interruptSignal();

// Ends the process by signalNumber, a signal caught here, as if we had never caught it; with
// status 128 + N should it not end us.
[[noreturn]] void endBySignal(int signalNumber);

enum class Woken { Ready, Interrupted, TimedOut };

struct Wakening {
    Woken How;
    int Fd = -1; // The first of the descriptors that is readable, when Ready.
};

// Waits until one of fds is readable (Ready; negative ones are left out), the count-th signal
// has been caught (count 1 or 2), or timeoutMs have passed (-1: no limit). Ready wins when
// both happen.
Wakening waitReadable(std::initializer_list<int> fds, int count, int timeoutMs);
