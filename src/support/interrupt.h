#pragma once

// SIGINT, SIGTERM and SIGHUP are caught only to note them: each part that must stop looks
// at the note and stops itself, where it is safe to.

// Catches the three signals from now on, except those ignored when we were started (a
// background job of a non-interactive shell ignores SIGINT): they stay ignored, for the
// encoders too. If the pipe to wake waiters cannot be made, they keep their default action.
void catchInterrupts();

// The first signal caught, or 0.
int interruptSignal();

enum class Woken { Ready, Interrupted, TimedOut };

// Waits until fd is readable (Ready), the count-th signal has been caught (count 1 or 2), or
// timeoutMs have passed (-1: no limit). Ready wins when both happen.
Woken waitReadable(int fd, int count, int timeoutMs);
