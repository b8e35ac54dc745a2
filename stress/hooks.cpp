// SPDX-License-Identifier: GPL-2.0-or-later
// The stress test's observers on the host kit's interposers: SDL_LockSurface (frame start, hold
// and stretch; the frame stores its fill itself), the worker's waits (frame end, wakes),
// SDL_WaitThread and SDL_Quit (shut-down parts).
#include "hooks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "interpose.h"
#include "under_lock.h"
#include "watch.h"

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tl_player = false;
thread_local int tl_answering = 0;
thread_local bool tl_frame_open = false;
thread_local Clock::time_point tl_frame_start;

std::mutex hold_mutex;
std::condition_variable hold_cv;    // frames wait here
std::condition_variable waiter_cv;  // the stress test waits here for a held frame
bool held = false;
int permits = 0;
int waiting = 0;
int hold_timeouts = 0;
long held_let = 0;
int hold_timeout_ms = 2000;

std::atomic<int> stretch_us{0};
std::atomic<int> player_fill_us{0};
std::atomic<long> frames_begun{0};
std::atomic<bool> frame_in_progress{false};

std::mutex stats_mutex;
std::vector<double> frame_ms;
std::vector<int> worker_tids;
hooks::WaitLog waits;
Clock::time_point last_wake;
hooks::JoinLog joins;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Called with stats_mutex held, on a thread running plug-in code.
void NoteWorker()
{
    if (tl_player)
        return;
    const int tid = static_cast<int>(syscall(SYS_gettid));
    for (int t : worker_tids)
        if (t == tid)
            return;
    worker_tids.push_back(tid);
}

// A frame of the worker has reached its surface lock.
void FrameBegins()
{
    frames_begun.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(hold_mutex);
        if (held) {
            ++waiting;
            waiter_cv.notify_all();
            const bool released = hold_cv.wait_for(lock, std::chrono::milliseconds(hold_timeout_ms),
                                                   [] { return !held || permits > 0; });
            --waiting;
            ++held_let;
            if (!released)
                ++hold_timeouts;
            else if (held)
                --permits;
        }
    }
    tl_frame_open = true;
    tl_frame_start = Clock::now();
    frame_in_progress.store(true);
    const int us = stretch_us.load();
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace

namespace hooks {

void MarkPlayerThread()
{
    tl_player = true;
    watch::MarkPlayerThread();  // and where a crash or an exit came from
}

bool OnPlayerThread()
{
    return tl_player;
}

AnswerScope::AnswerScope()
{
    ++tl_answering;
}

AnswerScope::~AnswerScope()
{
    --tl_answering;
}

void HoldFrames(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(hold_mutex);
        held = hold;
        permits = 0;
    }
    hold_cv.notify_all();
}

void PermitFrames(int n)
{
    {
        std::lock_guard<std::mutex> lock(hold_mutex);
        permits += n;
    }
    hold_cv.notify_all();
}

bool WaitFrameHeld(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(hold_mutex);
    return waiter_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [] { return waiting > 0 && permits == 0; });
}

long HeldFramesLet()
{
    return CopyUnder(hold_mutex, held_let);
}

int HoldTimeouts()
{
    return CopyUnder(hold_mutex, hold_timeouts);
}

void SetHoldTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(hold_mutex);
    hold_timeout_ms = ms;
}

void SlowNextPlayerFill(int microseconds)
{
    player_fill_us.store(microseconds);
}

void SetFrameStretchUs(int microseconds)
{
    stretch_us.store(microseconds);
}

long FramesBegun()
{
    return frames_begun.load();
}

bool FrameInProgress()
{
    return frame_in_progress.load();
}

std::vector<int> TakeWorkerThreads()
{
    return TakeUnder(stats_mutex, &worker_tids);
}

std::vector<double> TakeFrameDurations()
{
    return TakeUnder(stats_mutex, &frame_ms);
}

WaitLog Waits()
{
    return CopyUnder(stats_mutex, waits);
}

Clock::time_point LastWake()
{
    return CopyUnder(stats_mutex, last_wake);
}

JoinLog Joins()
{
    return CopyUnder(stats_mutex, joins);
}

}  // namespace hooks

namespace {

// The one slowed drawing call a player thread asked for.
void SlowPlayerDrawing(bool from_plugin)
{
    if (!tl_player || !from_plugin)
        return;
    const int us = player_fill_us.exchange(0);
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void BeforeLock(bool from_plugin)
{
    if (tl_player)
        SlowPlayerDrawing(from_plugin);
    else if (tl_answering == 0 && from_plugin)
        FrameBegins();
}

// The kit tells the worker's waits by their thread alone: a player thread's are not its.
void BeforeWait(int timeout_ms)
{
    if (tl_player)
        return;
    std::lock_guard<std::mutex> lock(stats_mutex);
    NoteWorker();
    waits.waits++;
    if (timeout_ms < 0)
        waits.unlimited++;
    else
        waits.longest_limit_ms = std::max(waits.longest_limit_ms, timeout_ms);
    frame_in_progress.store(false);  // also after a worker that ended in a frame
    if (tl_frame_open) {
        tl_frame_open = false;
        frame_ms.push_back(MsSince(tl_frame_start));
    }
}

void AfterWait(bool timed_out)
{
    if (tl_player)
        return;
    std::lock_guard<std::mutex> lock(stats_mutex);
    waits.wakes++;
    last_wake = Clock::now();
    if (timed_out)
        waits.timed_out++;
}

void Join(SDL_Thread *thread, int *status, void (*real)(SDL_Thread *, int *))
{
    if (thread != nullptr && SDL_GetThreadID(thread) == SDL_ThreadID()) {
        // Waiting for itself would hang the run; count it and let the thread go on.
        std::lock_guard<std::mutex> lock(stats_mutex);
        joins.joins++;
        joins.self_joins++;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stats_mutex);
        joins.begun++;
    }
    const Clock::time_point t0 = Clock::now();
    real(thread, status);
    const double ms = MsSince(t0);
    std::lock_guard<std::mutex> lock(stats_mutex);
    joins.joins++;
    joins.last_ms = ms;
}

// Only the plug-in shuts SDL down in this process.
void Quit(void (*real)(void))
{
    const Clock::time_point t0 = Clock::now();
    real();
    const double ms = MsSince(t0);
    std::lock_guard<std::mutex> lock(stats_mutex);
    joins.quits++;
    joins.last_quit_ms = ms;
}

}  // namespace

namespace hooks {

void Install()
{
    Observers o;
    o.before_fill = SlowPlayerDrawing;
    o.before_lock = BeforeLock;
    o.before_wait = BeforeWait;
    o.after_wait = AfterWait;
    o.join = Join;
    o.quit = Quit;
    SetObservers(o);
}

}  // namespace hooks
