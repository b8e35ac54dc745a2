// SPDX-License-Identifier: GPL-2.0-or-later
// The run's side of the watch record: stage, calls in progress per thread, the crash and exit
// handlers that say where the process ended.
#include "watch.h"

#include <signal.h>
#include <sys/syscall.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr const char *kStageNames[] = {"start",    "descriptor", "cycles", "random",
                                       "pictures", "faults",     "limits"};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

Watch *g_watch = nullptr;
std::atomic<bool> g_normal_end{false};
thread_local int tl_slot = -1;
thread_local bool tl_player = false;

WatchSlot *MySlot()
{
    if (g_watch == nullptr)
        return nullptr;
    if (tl_slot < 0) {
        const int n = g_watch->next_slot.fetch_add(1);
        if (n >= kWatchSlots)
            return nullptr;  // more calling threads than slots: not watched
        tl_slot = n;
    }
    return &g_watch->slots[tl_slot];
}

// Async-signal-safe: thread-locals and atomics only.
void NoteEnd()
{
    Watch *w = g_watch;
    if (w == nullptr)
        return;
    const int call = tl_slot >= 0 ? w->slots[tl_slot].call.load() : 0;
    w->end_call.store(call);
    w->end_where.store(static_cast<int>(call != 0   ? Where::kInCall
                                        : tl_player ? Where::kPlayerThread
                                                    : Where::kPluginThread));
}

extern "C" void OnCrashSignal(int sig)
{
    NoteEnd();
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" void OnExit(int status, void *)
{
    if (g_normal_end.load() || g_watch == nullptr)
        return;
    NoteEnd();
    g_watch->exit_status.store(status);
    g_watch->exit_called.store(1);
    // Nothing of the process's own teardown may run under threads still drawing, nor a
    // sanitizer's exit processing.
    syscall(SYS_exit_group, status);
}

}  // namespace

const char *StageName(int stage)
{
    return stage >= 0 && stage < static_cast<int>(sizeof kStageNames / sizeof kStageNames[0])
               ? kStageNames[stage]
               : "?";
}

long long MonotonicMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace watch {

void Attach(Watch *w)
{
    g_watch = w;
    Beat();
}

void SetStage(int stage)
{
    if (g_watch != nullptr)
        g_watch->stage.store(stage);
    Beat();
}

int Stage()
{
    return g_watch != nullptr ? g_watch->stage.load() : 0;
}

void Beat()
{
    if (g_watch != nullptr)
        g_watch->heartbeat.store(MonotonicMs());
}

void MarkPlayerThread()
{
    tl_player = true;
}

Call LastCall()
{
    return g_watch != nullptr ? static_cast<Call>(g_watch->last_call.load()) : Call::kNone;
}

Call CurrentCall()
{
    if (g_watch == nullptr || tl_slot < 0)
        return Call::kNone;
    return static_cast<Call>(g_watch->slots[tl_slot].call.load());
}

void SetVerdict(bool pass, const std::string &line)
{
    if (g_watch == nullptr)
        return;
    std::strncpy(g_watch->verdict_line, line.c_str(), sizeof g_watch->verdict_line - 1);
    g_watch->verdict.store(pass ? 1 : 2);
}

void CatchEnds()
{
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCrashSignals)
        sigaction(sig, &sa, nullptr);
    on_exit(OnExit, nullptr);
}

void EndingNormally()
{
    g_normal_end.store(true);
}

CallScope::CallScope(Call call) : prev_call_(0), prev_since_(0)
{
    WatchSlot *s = MySlot();
    if (s == nullptr)
        return;
    prev_call_ = s->call.load();
    prev_since_ = s->since.load();
    const long long now = MonotonicMs();
    s->since.store(now);  // the beginning first, then the call
    s->call.store(static_cast<int>(call));
    g_watch->last_call.store(static_cast<int>(call));
    g_watch->heartbeat.store(now);
}

CallScope::~CallScope()
{
    WatchSlot *s = MySlot();
    if (s == nullptr)
        return;
    // The call first, then its beginning: the supervisor's reading relies on the order.
    s->call.store(prev_call_);
    s->since.store(prev_since_);
    g_watch->heartbeat.store(MonotonicMs());
}

}  // namespace watch
