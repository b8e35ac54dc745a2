// SPDX-License-Identifier: GPL-2.0-or-later
// The player's side of the SDL boundary, by symbol interposition in the host executable: faults
// injected into the plug-in's start-up steps and allocation, the pictures it presents, the logo
// surfaces it holds, slowed window locks.
#ifndef VPGLS_HOSTKIT_INTERPOSE_H
#define VPGLS_HOSTKIT_INTERPOSE_H

#include <SDL.h>
#include <SDL_thread.h>

#include <vector>

#include "picture.h"

// One start-up step or worker allocation to fail, once, at its next call from the plug-in.
enum class Fault {
    kNone,
    kSdlInit,      // SDL_Init
    kVideoInfo,    // SDL_GetVideoInfo
    kWindow,       // SDL_SetVideoMode
    kLogoDecode,   // IMG_ReadXPMFromArray
    kLogoConvert,  // SDL_DisplayFormat
    kAlloc,        // the plug-in's next allocation: the history at start-up, an entry later
    kMutex,        // SDL_CreateMutex
    kThread,       // SDL_CreateThread
};
void ArmFault(Fault fault);
bool FaultPending();
// Surfaces that the plug-in's logo decode and conversion returned and nobody freed yet.
int LogoSurfacesAlive();

struct PresentLog {
    int total = 0;         // whole-window updates of the video surface
    int from_other = 0;    // of them, made on a thread other than the main one
    int while_barred = 0;  // of them, made on another thread while presents were barred
};
PresentLog Presents();
// Waits until at least n presents have been made in all; false on time-out.
bool WaitForPresents(int n, int timeout_ms);
// The picture of the latest present.
Picture LastPresent();
// While barred, any present from another thread than the main one is counted as a violation.
void BarOtherPresents(bool barred);
// Makes every lock of the window from another thread than the main one take this long, so
// that a frame is likely to be in progress whenever the host calls into the plug-in.
void DelayOtherLocks(int microseconds);

// Where a delay (microseconds) widens a race window, for calls from the plug-in made on threads
// other than the test's: before the real lock or unlock of an SDL mutex (between a hand-off
// reading the lock handle and locking it; while it holds the lock), and before each release
// that shut-down makes (SDL_FreeSurface, SDL_DestroyMutex, SDL_Quit); before a thread's end in
// pthread_exit, which is how SDL ends the threads it started.
enum class Widen { kMutexLock, kMutexUnlock, kRelease, kThreadEnd };  // kThreadEnd stays last
void WidenRace(Widen where, int microseconds);
void ResetRaceWidening();

// Calls of the plug-in into what it had already let go. Each such call is counted and not
// passed on, so the test reports it rather than crashing.
struct Misuse {
    int after_quit = 0;           // drawing, presenting or reading events after its SDL_Quit
    int freed_surface = 0;        // a blit from a surface it had freed
    int destroyed_lock = 0;       // a lock or unlock of a mutex it had destroyed
    int held_lock_destroyed = 0;  // a mutex destroyed while some thread held it
};
Misuse Misuses();

// What the plug-in acquired and released, counted since the process started.
struct PluginCalls {
    int windows = 0;  // SDL_SetVideoMode
    int threads_created = 0;
    int threads_joined = 0;  // SDL_WaitThread
    int mutexes_created = 0;
    int mutexes_destroyed = 0;
    int allocations = 0;  // the non-throwing operator new
};
PluginCalls Calls();

// What a host observes of the plug-in's calls, one observer each (null: none): before a fill or
// a surface lock (of any caller's; from_plugin says whether the plug-in made it), around each of
// the worker's waits (as WaitForWorkerPass below tells them: its time limit in milliseconds, -1
// for none; whether it ended because the limit ran out rather than something woke it), instead
// of the plug-in's thread join (the observer calls real, or not), and around SDL_Quit (any
// caller's: the plug-in's call is a tail call, which hides its return address).
struct Observers {
    void (*before_fill)(bool from_plugin) = nullptr;
    void (*before_lock)(bool from_plugin) = nullptr;
    void (*before_wait)(int timeout_ms) = nullptr;
    void (*after_wait)(bool timed_out) = nullptr;
    void (*join)(SDL_Thread *thread, int *status, void (*real)(SDL_Thread *, int *)) = nullptr;
    void (*quit)(void (*real)(void)) = nullptr;
};
void SetObservers(const Observers &observers);

// Events of this type that the plug-in's worker (any thread but the main one) has read,
// counted since the process started.
int EventsRead(Uint8 type);

// The worker's readings of the window's events, one a pass of its loop: its SDL_PollEvent calls
// (on any thread but the main one) that found the queue empty, counted since the process started.
int WorkerReadings();

// While set, each wake-up that the plug-in writes to the worker's descriptor on the main thread
// (play control, shut-down) holds that thread until the worker has done what the wake asked
// (WaitForWorkerPass below): the schedule in which the worker runs first, however the machine
// schedules the threads otherwise. Never set around a shut-down: the ended worker makes no pass.
void HoldMainAfterWakes(bool hold);

// The window surface the plug-in drew into (the same SDL as the plug-in's).
SDL_Surface *Window();

// The worker's waits between the passes of its loop: each pass ends in SDL_Delay or, for a
// worker that sleeps until it has something to do, in its own epoll_wait(); only the worker makes
// either on a thread other than the main one. Waits until the worker has done all that it will
// do with what it was handed before the call: it has made a whole pass of its loop since, or it
// sleeps without a time limit (or with one of a safety's length) and nothing is ready to wake
// it. False on time-out.
bool WaitForWorkerPass(int timeout_ms = 5000);
// Waits until the worker sleeps so, and nothing is ready to wake it; false on time-out.
bool WaitUntilWorkerAsleep(int timeout_ms = 5000);
// While set, the worker's waits of a safety's length in its own epoll_wait() have no time limit:
// whatever wakes it then is something it watches, never the clock.
void SetLongWaitsEndless(bool endless);
// Waits until the worker seen last (in such a wait, or reading the window's events) has
// ended; false on time-out.
bool WaitForWorkerEnd(int timeout_ms = 5000);

#endif  // VPGLS_HOSTKIT_INTERPOSE_H
