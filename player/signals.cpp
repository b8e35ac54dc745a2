// SPDX-License-Identifier: GPL-2.0-or-later
// The signal watcher thread, the crash handlers and the ways out of the process they take.
#include "signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "terminal.h"

namespace {

constexpr long kQuitGraceMs = 500;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxSignal = 65;

std::atomic<int> g_quit_signal{0};
std::atomic<long> g_resumes{0};
std::atomic<bool> g_orderly{false};
std::atomic<PluginCall> g_plugin_call{PluginCall::kNone};
int g_wake[2] = {-1, -1};
sigset_t g_watched;
struct sigaction g_previous[kMaxSignal];

const char *QuitName(int signo)
{
    return signo == SIGINT ? "SIGINT" : "SIGTERM";
}

void Wake()
{
    const char byte = 1;
    (void)!write(g_wake[1], &byte, 1);
}

// Ends the process now with the terminal put back, by re-raising the signal with its default
// action (so the status and any core dump are the signal's) or with an exit status.
// The signal's default action on this thread; the mask it had is left unblocked.
void RaiseWithDefault(int signo, sigset_t *one)
{
    signal(signo, SIG_DFL);
    sigemptyset(one);
    sigaddset(one, signo);
    pthread_sigmask(SIG_UNBLOCK, one, nullptr);
    raise(signo);
}

[[noreturn]] void DieBySignal(int signo)
{
    RestoreTerminalNow();
    sigset_t one;
    RaiseWithDefault(signo, &one);
    _exit(128 + signo);  // not reached for a signal whose default ends the process
}

[[noreturn]] void ExitAtOnce(int signo, const std::string &line)
{
    RestoreTerminalNow();
    if (!line.empty())
        Say(line);
    _exit(128 + signo);
}

// Puts the terminal back before a crash or an abort goes on to its earlier handler (the
// default, or a sanitizer's).
extern "C" void OnCrash(int signo, siginfo_t *info, void *)
{
    RestoreTerminalNow();
    sigaction(signo, &g_previous[signo], nullptr);
    // A fault comes again when the instruction is retried; a sent signal has to be re-raised
    // (it stays pending until this handler returns).
    if (info == nullptr || info->si_code <= 0)
        raise(signo);
}

extern "C" void IgnoreWatched(int) {}

void StopProcess()
{
    RestoreTerminalNow();
    sigset_t one;
    RaiseWithDefault(SIGTSTP, &one);  // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    struct sigaction action {};
    action.sa_handler = IgnoreWatched;
    sigaction(SIGTSTP, &action, nullptr);
    Terminal::ReenterRaw();
}

sem_t g_watcher_started;

void WatchSignals()
{
    timespec deadline{};
    bool waiting_for_end = false;
    for (;;) {
        siginfo_t info{};
        int signo;
        if (waiting_for_end) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long left_ns =
                (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
            if (left_ns < 0)
                left_ns = 0;
            const timespec left = {static_cast<time_t>(left_ns / 1000000000LL),
                                   static_cast<long>(left_ns % 1000000000LL)};
            signo = sigtimedwait(&g_watched, &info, &left);
            if (signo < 0 && errno == EAGAIN && !g_orderly.load()) {
                waiting_for_end = false;  // the orderly end is over; the process is leaving
                continue;
            }
            if (signo < 0 && errno == EAGAIN) {
                const int quit = g_quit_signal.load();
                const PluginCall call = g_plugin_call.load();
                ExitAtOnce(quit, std::string("vpgls-play: ") +
                                     (call != PluginCall::kNone
                                          ? std::string("the plug-in's ") + PluginCallName(call) +
                                                " has not returned"
                                          : std::string("the shut-down has not ended")) +
                                     " " + std::to_string(kQuitGraceMs) + " ms after " +
                                     QuitName(quit) + "; ending without it");
            }
        } else {
            signo = sigwaitinfo(&g_watched, &info);
        }
        if (signo < 0)
            continue;
        switch (signo) {
        case SIGINT:
        case SIGTERM:
            if (!g_orderly.load())
                ExitAtOnce(signo, "");
            if (g_quit_signal.load() != 0)
                ExitAtOnce(signo, std::string("vpgls-play: a second ") + QuitName(signo) +
                                      ": ending at once, without the plug-in's shut-down");
            g_quit_signal.store(signo);
            Wake();
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_nsec += kQuitGraceMs * 1000000L;
            deadline.tv_sec += deadline.tv_nsec / 1000000000L;
            deadline.tv_nsec %= 1000000000L;
            waiting_for_end = true;
            break;
        case SIGCONT:
            Terminal::ReenterRaw();
            g_resumes.fetch_add(1);
            Wake();
            break;
        case SIGTSTP: StopProcess(); break;
        default:  // SIGHUP, SIGQUIT: their default action, with the terminal put back
            DieBySignal(signo);
        }
    }
}

void *WatcherMain(void *)
{
    sem_post(&g_watcher_started);
    // Its lines are formed when a signal comes; one that finds no memory still ends the
    // process, with the status the signal asked for.
    try {
        WatchSignals();
    } catch (...) {
        RestoreTerminalNow();
        SayFixed("vpgls-play: out of memory in the signal watcher; ending");
        const int quit = g_quit_signal.load();
        _exit(quit != 0 ? 128 + quit : 1);
    }
    return nullptr;
}

}  // namespace

bool StartSignalWatcher(std::string *error)
{
    sigemptyset(&g_watched);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
        sigaddset(&g_watched, s);
    // The pipe and the thread first: without them the signals keep their default actions.
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("vpgls-play: cannot start the signal watcher: no pipe can be made (") +
                 std::strerror(errno) + ")";
        g_wake[0] = g_wake[1] = -1;
        return false;
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &g_watched, &previous);
    // Waits for the watcher to run: an exit right after start-up then finds the thread set up
    // (a sanitizer's leak check otherwise sees the thread's start half done).
    sem_init(&g_watcher_started, 0, 0);
    pthread_t watcher;
    const int failure = pthread_create(&watcher, nullptr, WatcherMain, nullptr);
    if (failure != 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        *error =
            std::string("vpgls-play: cannot start the signal watcher: no thread can be made (") +
            std::strerror(failure) + ")";
        return false;
    }
    pthread_detach(watcher);
    while (sem_wait(&g_watcher_started) != 0 && errno == EINTR) {
    }

    // Handlers of our own (never run: the signals stay blocked) keep SDL from taking them.
    struct sigaction ignore {};
    ignore.sa_handler = IgnoreWatched;
    sigemptyset(&ignore.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
        sigaction(s, &ignore, nullptr);
    // A file-size limit makes a write fail with EFBIG, reported like a full disk.
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction crash {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO;
    sigemptyset(&crash.sa_mask);
    for (int s : kCrashSignals)
        sigaction(s, &crash, &g_previous[s]);
    return true;
}

int QuitSignal()
{
    return g_quit_signal.load();
}

int SignalWakeFd()
{
    return g_wake[0];
}

void DrainSignalWake()
{
    char buffer[64];
    while (read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
}

long ResumeCount()
{
    return g_resumes.load();
}

bool WaitForResume(long seen, int timeout_ms)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (g_resumes.load() == seen && g_quit_signal.load() == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent_ms =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (spent_ms >= timeout_ms)
            break;
        pollfd p{g_wake[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout_ms - spent_ms)) > 0)
            DrainSignalWake();
    }
    return g_resumes.load() != seen;
}

void SetOrderlyQuit(bool on)
{
    g_orderly.store(on);
}

void EnterPluginCall(PluginCall call)
{
    g_plugin_call.store(call);
}

void LeavePluginCall()
{
    g_plugin_call.store(PluginCall::kNone);
}
