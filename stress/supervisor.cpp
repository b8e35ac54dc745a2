// SPDX-License-Identifier: GPL-2.0-or-later
// Supervision of a stress test run: the child process, the watchdog over its calls, and the
// verdict line for a child that crashed, exited, hung or passed.
#include "supervisor.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "watch.h"

namespace {

constexpr int kPollMs = 10;

std::string Seconds(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
    return text;
}

std::string StagePrefix(const Watch &w)
{
    const int stage = w.stage.load();
    if (stage == 0)
        return "FAIL: before stage 1: ";
    return "FAIL: stage " + std::to_string(stage) + " " + StageName(stage) + ": ";
}

// "in init" for the call in progress on the thread that ended the process; otherwise the last
// call begun, and on which thread.
std::string WhereItEnded(const Watch &w)
{
    Call in = static_cast<Call>(w.end_call.load());
    Where where = static_cast<Where>(w.end_where.load());
    if (where == Where::kUnknown) {
        // No handler ran (_exit, a signal that cannot be caught): the call begun most recently
        // of those still in progress.
        long long latest = -1;
        const int n = std::min(w.next_slot.load(), kWatchSlots);
        for (int i = 0; i < n; ++i) {
            if (w.slots[i].call.load() != 0 && w.slots[i].since.load() > latest) {
                latest = w.slots[i].since.load();
                in = static_cast<Call>(w.slots[i].call.load());
                where = Where::kInCall;
            }
        }
    }
    const Call last = static_cast<Call>(w.last_call.load());
    if (where == Where::kInCall && in != Call::kNone)
        return std::string("in ") + CallName(in);
    std::string text = where == Where::kPluginThread   ? "on a thread of the plug-in's"
                       : where == Where::kPlayerThread ? "on a thread of the stress test's"
                                                       : "";
    if (last != Call::kNone)
        text += (text.empty() ? "after " : " after ") + std::string(CallName(last));
    else
        text += text.empty() ? "before any call" : " before any call";
    return text;
}

std::string SignalName(int sig)
{
    const char *abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string EndedBySignal(const Watch &w, int sig)
{
    const std::string where = WhereItEnded(w);
    if (sig == SIGABRT)
        return "the plug-in aborted the process (SIGABRT) " + where;
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL)
        return "the plug-in crashed with " + SignalName(sig) + " " + where;
    return "the process was killed by " + SignalName(sig) + " " + where;
}

std::string EndedByExit(const Watch &w, int status)
{
    const std::string where = WhereItEnded(w);
    if (w.exit_called.load() != 0)
        return "the plug-in called exit(" + std::to_string(status) + ") " + where;
    return "the plug-in ended the process with _exit(" + std::to_string(status) + ") " + where;
}

// A call in progress for longer than the bound (its Call in *call), or -1. The run writes a
// slot's beginning before its call and clears the call before the beginning, so a reading
// with the same beginning on both sides of the call is one call.
int HungSlot(const Watch &w, long long now, int bound_ms, Call *call)
{
    const int n = std::min(w.next_slot.load(), kWatchSlots);
    for (int i = 0; i < n; ++i) {
        const long long since = w.slots[i].since.load();
        const int c = w.slots[i].call.load();
        if (c != 0 && w.slots[i].since.load() == since && now - since > bound_ms) {
            *call = static_cast<Call>(c);
            return i;
        }
    }
    return -1;
}

// The stacks of every thread of a hung child, for the report, where gdb is installed; a gdb
// that cannot attach (no ptrace rights) says so and the run goes on.
void PrintStacks(pid_t child)
{
    std::printf("the stacks of the hung run's threads:\n");
    std::fflush(stdout);
    const std::string command =
        "command -v gdb >/dev/null 2>&1 || { echo '  (no gdb)'; exit 0; }; "
        "timeout 120 gdb -nx -batch -p " +
        std::to_string(child) +
        " -ex 'thread apply all bt' </dev/null 2>&1 | grep -v '^\\[New LWP'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
    std::fflush(stdout);
}

void KillAndReap(pid_t child)
{
    kill(child, SIGKILL);
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int Supervise(const Bounds &bounds, int (*run)(void *), void *arg)
{
    void *memory =
        mmap(nullptr, sizeof(Watch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("vpgls-stress: mmap");
        return 1;
    }
    Watch *w = new (memory) Watch();
    w->heartbeat.store(MonotonicMs());
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("vpgls-stress: fork");
        return 1;
    }
    if (child == 0) {
        watch::Attach(w);
        watch::MarkPlayerThread();
        watch::CatchEnds();
        const int status = run(arg);
        watch::EndingNormally();
        std::fflush(stdout);
        std::exit(status);
    }

    std::string fail;
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child)
            break;
        if (got < 0 && errno != EINTR) {
            fail = "lost the run's process";
            break;
        }
        const long long now = MonotonicMs();
        Call call = Call::kNone;
        if (HungSlot(*w, now, bounds.call_ms, &call) >= 0) {
            PrintStacks(child);
            KillAndReap(child);
            fail = StagePrefix(*w) + "hung in " + CallName(call) + " for more than " +
                   Seconds(bounds.call_ms);
            break;
        }
        if (now - w->heartbeat.load() > bounds.stall_ms) {
            PrintStacks(child);
            KillAndReap(child);
            fail = StagePrefix(*w) + "no progress for more than " + Seconds(bounds.stall_ms) +
                   " after " + CallName(static_cast<Call>(w->last_call.load()));
            break;
        }
        usleep(kPollMs * 1000);
    }

    int code = 1;
    std::string line;
    if (!fail.empty()) {
        line = fail;
    } else if (WIFSIGNALED(status)) {
        line = StagePrefix(*w) + EndedBySignal(*w, WTERMSIG(status));
    } else if (w->verdict.load() == 0) {
        line = StagePrefix(*w) + EndedByExit(*w, WEXITSTATUS(status));
    } else if (w->verdict.load() == 1 && WEXITSTATUS(status) != 0) {
        line = StagePrefix(*w) + "every check held, but the run ended with exit status " +
               std::to_string(WEXITSTATUS(status)) + " (a sanitizer's or valgrind's report above)";
    } else {
        line = w->verdict_line;
        code = w->verdict.load() == 1 ? 0 : 1;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    w->~Watch();
    munmap(memory, sizeof(Watch));
    return code;
}
