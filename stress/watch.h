// SPDX-License-Identifier: GPL-2.0-or-later
// What a stress test run shares with the process that supervises it: the stage, the call into the
// plug-in in progress on each thread and when it began, the last call begun, how the process
// ended if it did not end by itself, and the verdict line.
#ifndef VPGLS_STRESS_WATCH_H
#define VPGLS_STRESS_WATCH_H

#include <atomic>
#include <string>

#include "plugin_call.h"

// Every way into the plug-in, by the name the verdict gives it (the loader's, shared with the
// stand-in player).
using Call = PluginCall;
inline const char *CallName(Call call)
{
    return PluginCallName(call);
}

// Stages 1 to 7; 0 before the first.
const char *StageName(int stage);

constexpr int kWatchSlots = 16;  // calling threads: main, second caller, feeder, answers

struct WatchSlot {
    std::atomic<int> call;         // Call in progress on the thread, kNone when none
    std::atomic<long long> since;  // monotonic milliseconds at its beginning
};

// Where a crash signal or an exit() came from.
enum class Where : int { kUnknown, kInCall, kPluginThread, kPlayerThread };

// Lives in memory shared between the supervisor and the run; written by the run only.
struct Watch {
    std::atomic<int> stage;
    std::atomic<int> last_call;
    std::atomic<long long> heartbeat;  // monotonic milliseconds of the latest progress
    std::atomic<int> next_slot;
    WatchSlot slots[kWatchSlots];
    std::atomic<int> end_call;  // the call in progress on the thread that crashed or exited
    std::atomic<int> end_where;
    std::atomic<int> exit_called;  // exit() (not _exit) ended the process
    std::atomic<int> exit_status;
    std::atomic<int> verdict;  // 0 none yet, 1 PASS, 2 FAIL
    char verdict_line[768];
};

long long MonotonicMs();

namespace watch {

// The run's side. Before Attach every call is a no-op.
void Attach(Watch *w);
void SetStage(int stage);
int Stage();
void Beat();
// The calling thread belongs to the player (the stress test), not to the plug-in.
void MarkPlayerThread();
Call LastCall();
// The call in progress on this thread, kNone when none.
Call CurrentCall();
// The verdict line the supervisor prints; set once, at the very end of the run.
void SetVerdict(bool pass, const std::string &line);
// Crash signals and exit() record where they came from; the process then ends as it would.
void CatchEnds();
// The run is ending by itself: exit() from here on is the stress test's own.
void EndingNormally();

// A call into the plug-in, on this thread, for the lifetime of the scope.
class CallScope {
public:
    explicit CallScope(Call call);
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    int prev_call_;
    long long prev_since_;
};

}  // namespace watch

#endif  // VPGLS_STRESS_WATCH_H
