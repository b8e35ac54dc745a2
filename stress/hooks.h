// SPDX-License-Identifier: GPL-2.0-or-later
// The stress test's observers of the plug-in's SDL calls: holding and stretching frames at their
// start, timing each frame, the worker's waits, its joins and the display shut-downs.
#ifndef VPGLS_STRESS_HOOKS_H
#define VPGLS_STRESS_HOOKS_H

#include <SDL.h>

#include <chrono>
#include <vector>

namespace hooks {

// Puts the observers below on the host kit's interposers; once, before the plug-in loads.
void Install();

// Marks the calling thread as one of the player's (main, second caller, PCM feeder), for the
// observers and for the watch (watch::MarkPlayerThread). Drawing from the plug-in on any other
// thread is the worker's.
void MarkPlayerThread();
bool OnPlayerThread();

// While alive on a thread, that thread is answering a disable request: its drawing is the
// answer's playback stop, not a frame.
class AnswerScope {
public:
    AnswerScope();
    ~AnswerScope();
    AnswerScope(const AnswerScope &) = delete;
    AnswerScope &operator=(const AnswerScope &) = delete;
};

// Frames reaching their surface lock (their first drawing call) wait while held, until a permit
// lets one through, the hold ends, or the hold times out (which is counted: a frame stuck that long
// means the plug-in waited for something the stress test still held).
void HoldFrames(bool hold);
void PermitFrames(int n);
// Waits until some frame is waiting at the hold; false on time-out.
bool WaitFrameHeld(int timeout_ms);
// Frames that waited at the hold and went on (by a permit, the hold's end or its time-out), since
// the start of the run: unchanged across a call, the frame held before it was still held after.
long HeldFramesLet();
int HoldTimeouts();
void SetHoldTimeoutMs(int ms);

// Each frame sleeps this long right at its surface lock, as a slow machine would draw.
void SetFrameStretchUs(int microseconds);

// The next fill or surface lock the plug-in makes on a player thread (the grid of playback
// start, the logo of playback stop) sleeps this long first, so that the worker, with a fresh
// block, comes to wait for the window meanwhile, or its shut-down releases things meanwhile.
void SlowNextPlayerFill(int microseconds);

// Frames that reached their surface lock since the start of the run.
long FramesBegun();
// A frame is between its surface lock and the worker's next wait (of any kind: a pause, or a
// sleep until something wakes it).
bool FrameInProgress();
// Durations in milliseconds of frames (surface lock to the next wait), hold time excluded, since
// the last call.
std::vector<double> TakeFrameDurations();

// Kernel thread ids of the threads that drew or waited in the plug-in outside the player's
// threads (the workers) since the last call.
std::vector<int> TakeWorkerThreads();

// The worker's waits, counted since the start of the run.
struct WaitLog {
    long waits = 0;            // entered
    long wakes = 0;            // left again: the worker runs
    long timed_out = 0;        // of the wakes, those because the wait's time ran out
    int longest_limit_ms = 0;  // the longest time limit of one (a wait without one not counted)
    long unlimited = 0;        // waits without a time limit
};
WaitLog Waits();
// When the worker last left a wait.
std::chrono::steady_clock::time_point LastWake();

struct JoinLog {
    long begun = 0;       // SDL_WaitThread calls begun by the plug-in, not on the awaited thread
    long joins = 0;       // SDL_WaitThread calls made by the plug-in
    long self_joins = 0;  // of them, made on the thread being waited for (skipped)
    double last_ms = 0;   // duration of the latest join
    long quits = 0;       // SDL_Quit calls made by the plug-in
    double last_quit_ms = 0;
};
JoinLog Joins();

}  // namespace hooks

#endif  // VPGLS_STRESS_HOOKS_H
