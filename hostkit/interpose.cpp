// SPDX-License-Identifier: GPL-2.0-or-later
// Symbol interposition for a host of the plug-in: the host executable exports these SDL entry
// points and the plug-in's allocation, so the dlopen'ed plug-in binds to them before libSDL.
#include <SDL.h>
#include <SDL_image.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <mutex>
#include <new>
#include <vector>

#include "interpose.h"
#include "next.h"
#include "under_lock.h"

namespace {

std::atomic<Fault> armed{Fault::kNone};
// Surfaces the plug-in got from the logo decode and conversion and has not freed yet.
std::mutex logo_mutex;
std::vector<SDL_Surface *> logo_surfaces;

void TrackLogo(SDL_Surface *s)
{
    std::lock_guard<std::mutex> lock(logo_mutex);
    logo_surfaces.push_back(s);
}

bool Fire(Fault fault, const void *return_address)
{
    if (armed.load() != fault || !FromPlugin(return_address))
        return false;
    Fault expected = fault;
    return armed.compare_exchange_strong(expected, Fault::kNone);
}

std::mutex present_mutex;
std::condition_variable present_cv;
PresentLog present_log;
Picture last_present;
bool others_barred = false;
std::atomic<int> other_lock_delay_us{0};
pthread_t main_thread = pthread_self();  // static initialisation runs on the main thread

bool OnOtherThread()
{
    return !pthread_equal(pthread_self(), main_thread);
}

// One delay for each widening point; the last point names the count.
constexpr int kWidenPoints = static_cast<int>(Widen::kThreadEnd) + 1;
std::atomic<int> widen_us[kWidenPoints];

// Whether the caller is the plug-in is told by the return address, which a tail call hides;
// the mutexes are therefore told by their handles, and SDL's shut-down by any call of it.
void Widened(Widen where)
{
    const int delay = widen_us[static_cast<int>(where)].load();
    if (delay > 0 && OnOtherThread())
        usleep(static_cast<useconds_t>(delay));
}

// What the plug-in has let go: whether SDL is shut down, the surfaces it freed, the mutexes
// it destroyed and how often each live one is held now.
std::atomic<bool> sdl_down{false};
std::mutex released_mutex;
std::vector<SDL_Surface *> freed_surfaces;
std::vector<SDL_mutex *> destroyed_mutexes;
std::vector<std::pair<SDL_mutex *, int>> plugin_mutexes;  // live ones, with their hold count
Misuse misuse;
PluginCalls calls;
Observers observers;

// Events that SDL_PollEvent handed to the plug-in, by type.
std::atomic<int> events_read[SDL_NUMEVENTS];
std::atomic<int> worker_readings{0};
std::atomic<bool> hold_main_after_wakes{false};

// The threads the plug-in started and nobody has joined yet.
std::mutex plugin_threads_mutex;
std::vector<SDL_Thread *> plugin_threads;

// The worker's waits: entered and left, whether the current one watches descriptors with no
// time limit worth counting, the descriptors it watches; and the worker's thread, as seen last
// in a wait or a reading of the window's events (the first thing of a pass).
constexpr int kLongWaitMs = 100;  // a safety time-out; the pauses of a pass are far shorter
std::mutex wait_mutex;
std::condition_variable wait_cv;
long waits_entered = 0;
long waits_left = 0;
bool wait_untimed = false;
std::vector<pollfd> wait_fds;
pid_t worker_tid = 0;
// Set by a test: the worker's long waits have no time limit.
std::atomic<bool> long_waits_endless{false};

void EnterWorkerWait(int timeout_ms, const pollfd *fds, nfds_t count)
{
    if (observers.before_wait != nullptr)
        observers.before_wait(timeout_ms);
    {
        std::lock_guard<std::mutex> lock(wait_mutex);
        ++waits_entered;
        wait_untimed = count > 0 && (timeout_ms < 0 || timeout_ms >= kLongWaitMs);
        wait_fds.assign(fds, fds + count);
        worker_tid = gettid();
    }
    wait_cv.notify_all();
}

void LeaveWorkerWait(bool timed_out)
{
    {
        std::lock_guard<std::mutex> lock(wait_mutex);
        ++waits_left;
    }
    wait_cv.notify_all();
    if (observers.after_wait != nullptr)
        observers.after_wait(timed_out);
}

// Under wait_mutex: the worker sleeps until something wakes it, and nothing would.
bool AsleepForGood()
{
    if (waits_entered != waits_left + 1 || !wait_untimed)
        return false;
    std::vector<pollfd> fds = wait_fds;
    return poll(fds.data(), fds.size(), 0) == 0;
}

template <typename T>
bool Contains(const std::vector<T> &v, T value)
{
    return std::find(v.begin(), v.end(), value) != v.end();
}

template <typename T>
void Erase(std::vector<T> *v, T value)
{
    v->erase(std::remove(v->begin(), v->end(), value), v->end());
}

// A drawing call after SDL_Quit: counted, and the caller skips the real call.
bool AfterQuit()
{
    if (!sdl_down.load())
        return false;
    std::lock_guard<std::mutex> lock(released_mutex);
    misuse.after_quit++;
    return true;
}

void Count(int PluginCalls::*field)
{
    std::lock_guard<std::mutex> lock(released_mutex);
    calls.*field += 1;
}

void NoteNewSurface(SDL_Surface *s)
{
    std::lock_guard<std::mutex> lock(released_mutex);
    Erase(&freed_surfaces, s);
}

// The hold count of a live mutex of the plug-in's, or nullptr. Under released_mutex.
int *PluginHolds(SDL_mutex *mutex)
{
    for (auto &m : plugin_mutexes) {
        if (m.first == mutex)
            return &m.second;
    }
    return nullptr;
}

}  // namespace

void SetObservers(const Observers &o)
{
    observers = o;
}

void WidenRace(Widen where, int microseconds)
{
    widen_us[static_cast<int>(where)].store(microseconds);
}

void ResetRaceWidening()
{
    for (auto &w : widen_us)
        w.store(0);
}

Misuse Misuses()
{
    return CopyUnder(released_mutex, misuse);
}

int EventsRead(Uint8 type)
{
    return type < SDL_NUMEVENTS ? events_read[type].load() : 0;
}

int WorkerReadings()
{
    return worker_readings.load();
}

void HoldMainAfterWakes(bool hold)
{
    hold_main_after_wakes.store(hold);
}

PluginCalls Calls()
{
    return CopyUnder(released_mutex, calls);
}

void ArmFault(Fault fault)
{
    armed.store(fault);
}

bool FaultPending()
{
    return armed.load() != Fault::kNone;
}

int LogoSurfacesAlive()
{
    std::lock_guard<std::mutex> lock(logo_mutex);
    return static_cast<int>(logo_surfaces.size());
}

PresentLog Presents()
{
    return CopyUnder(present_mutex, present_log);
}

bool WaitForPresents(int n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(present_mutex);
    return present_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [n] { return present_log.total >= n; });
}

Picture LastPresent()
{
    return CopyUnder(present_mutex, last_present);
}

void DelayOtherLocks(int microseconds)
{
    other_lock_delay_us.store(microseconds);
}

void BarOtherPresents(bool barred)
{
    std::lock_guard<std::mutex> lock(present_mutex);
    others_barred = barred;
}

SDL_Surface *Window()
{
    return SDL_GetVideoSurface();
}

bool WaitForWorkerPass(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(wait_mutex);
    // Waits and their ends alternate: the one entered after the next end closes a pass that
    // began after this call.
    const long whole_pass = waits_left + 2;
    return wait_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [whole_pass] {
        return waits_entered >= whole_pass || AsleepForGood();
    });
}

bool WaitUntilWorkerAsleep(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(wait_mutex);
    return wait_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), AsleepForGood);
}

void SetLongWaitsEndless(bool endless)
{
    long_waits_endless.store(endless);
}

bool WaitForWorkerEnd(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const pid_t tid = CopyUnder(wait_mutex, worker_tid);
        if (tid != 0 && tgkill(getpid(), tid, 0) != 0 && errno == ESRCH)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

extern "C" {

int SDL_Init(Uint32 flags)
{
    if (Fire(Fault::kSdlInit, __builtin_return_address(0)))
        return -1;
    const int result = Next<int (*)(Uint32)>("SDL_Init")(flags);
    if (result >= 0)
        sdl_down.store(false);
    return result;
}

void SDL_Quit(void)
{
    if (FromPlugin(__builtin_return_address(0)))
        Widened(Widen::kRelease);
    sdl_down.store(true);
    static const auto real = Next<void (*)(void)>("SDL_Quit");
    if (observers.quit != nullptr)
        observers.quit(real);
    else
        real();
}

const SDL_VideoInfo *SDL_GetVideoInfo(void)
{
    if (Fire(Fault::kVideoInfo, __builtin_return_address(0)))
        return nullptr;
    return Next<const SDL_VideoInfo *(*)(void)>("SDL_GetVideoInfo")();
}

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    if (Fire(Fault::kWindow, __builtin_return_address(0)))
        return nullptr;
    if (FromPlugin(__builtin_return_address(0)))
        Count(&PluginCalls::windows);
    return Next<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode")(width, height, bpp,
                                                                             flags);
}

SDL_Surface *IMG_ReadXPMFromArray(char **xpm)
{
    if (Fire(Fault::kLogoDecode, __builtin_return_address(0)))
        return nullptr;
    SDL_Surface *s = Next<SDL_Surface *(*)(char **)>("IMG_ReadXPMFromArray")(xpm);
    if (s != nullptr && FromPlugin(__builtin_return_address(0))) {
        TrackLogo(s);
        NoteNewSurface(s);
    }
    return s;
}

SDL_Surface *SDL_DisplayFormat(SDL_Surface *surface)
{
    if (Fire(Fault::kLogoConvert, __builtin_return_address(0)))
        return nullptr;
    SDL_Surface *s = Next<SDL_Surface *(*)(SDL_Surface *)>("SDL_DisplayFormat")(surface);
    if (s != nullptr && s != surface && FromPlugin(__builtin_return_address(0))) {
        TrackLogo(s);
        NoteNewSurface(s);
    }
    return s;
}

void SDL_FreeSurface(SDL_Surface *surface)
{
    if (FromPlugin(__builtin_return_address(0))) {
        Widened(Widen::kRelease);
        if (surface != nullptr && surface != SDL_GetVideoSurface()) {
            std::lock_guard<std::mutex> lock(released_mutex);
            freed_surfaces.push_back(surface);
        }
    }
    {
        std::lock_guard<std::mutex> lock(logo_mutex);
        for (auto it = logo_surfaces.begin(); it != logo_surfaces.end(); ++it) {
            if (*it == surface) {
                logo_surfaces.erase(it);
                break;
            }
        }
    }
    Next<void (*)(SDL_Surface *)>("SDL_FreeSurface")(surface);
}

SDL_mutex *SDL_CreateMutex(void)
{
    if (Fire(Fault::kMutex, __builtin_return_address(0)))
        return nullptr;
    SDL_mutex *mutex = Next<SDL_mutex *(*)(void)>("SDL_CreateMutex")();
    if (mutex != nullptr) {
        std::lock_guard<std::mutex> lock(released_mutex);
        Erase(&destroyed_mutexes, mutex);
        if (FromPlugin(__builtin_return_address(0))) {
            plugin_mutexes.emplace_back(mutex, 0);
            calls.mutexes_created++;
        }
    }
    return mutex;
}

void SDL_DestroyMutex(SDL_mutex *mutex)
{
    bool plugins = false;
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (const int *holds = PluginHolds(mutex)) {
            plugins = true;
            calls.mutexes_destroyed++;
            if (*holds > 0)
                misuse.held_lock_destroyed++;
            plugin_mutexes.erase(std::remove_if(plugin_mutexes.begin(), plugin_mutexes.end(),
                                                [mutex](const std::pair<SDL_mutex *, int> &m) {
                                                    return m.first == mutex;
                                                }),
                                 plugin_mutexes.end());
            destroyed_mutexes.push_back(mutex);
        }
    }
    if (plugins)
        Widened(Widen::kRelease);
    Next<void (*)(SDL_mutex *)>("SDL_DestroyMutex")(mutex);
}

// Lock and unlock of a mutex the plug-in destroyed are counted and not passed on.
int SDL_mutexP(SDL_mutex *mutex)
{
    bool plugins = false;
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        plugins = PluginHolds(mutex) != nullptr;
    }
    if (plugins)
        Widened(Widen::kMutexLock);
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (Contains(destroyed_mutexes, mutex)) {
            misuse.destroyed_lock++;
            return -1;
        }
    }
    const int result = Next<int (*)(SDL_mutex *)>("SDL_mutexP")(mutex);
    if (result == 0) {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (int *holds = PluginHolds(mutex))
            ++*holds;
    }
    return result;
}

int SDL_mutexV(SDL_mutex *mutex)
{
    bool plugins = false;
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (Contains(destroyed_mutexes, mutex)) {
            misuse.destroyed_lock++;
            return -1;
        }
        plugins = PluginHolds(mutex) != nullptr;
    }
    if (plugins)
        Widened(Widen::kMutexUnlock);
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (int *holds = PluginHolds(mutex))
            --*holds;
    }
    return Next<int (*)(SDL_mutex *)>("SDL_mutexV")(mutex);
}

SDL_Thread *SDL_CreateThread(int (*fn)(void *), void *data)
{
    if (Fire(Fault::kThread, __builtin_return_address(0)))
        return nullptr;
    SDL_Thread *thread =
        Next<SDL_Thread *(*)(int (*)(void *), void *)>("SDL_CreateThread")(fn, data);
    if (thread != nullptr && FromPlugin(__builtin_return_address(0))) {
        Count(&PluginCalls::threads_created);
        std::lock_guard<std::mutex> lock(plugin_threads_mutex);
        plugin_threads.push_back(thread);
    }
    return thread;
}

namespace {

// A join of a thread the plug-in started, told by its handle: the plug-in's call may be a tail
// call, which hides its return address.
bool TakePluginThread(SDL_Thread *thread)
{
    std::lock_guard<std::mutex> lock(plugin_threads_mutex);
    const auto it = std::find(plugin_threads.begin(), plugin_threads.end(), thread);
    if (it == plugin_threads.end())
        return false;
    plugin_threads.erase(it);
    return true;
}

}  // namespace

void SDL_WaitThread(SDL_Thread *thread, int *status)
{
    static const auto real = Next<void (*)(SDL_Thread *, int *)>("SDL_WaitThread");
    if (thread == nullptr || !TakePluginThread(thread)) {
        real(thread, status);
        return;
    }
    Count(&PluginCalls::threads_joined);
    if (observers.join != nullptr)
        observers.join(thread, status, real);
    else
        real(thread, status);
}

// SDL's thread wrapper ends each thread it started with pthread_exit.
void pthread_exit(void *value)
{
    static const auto real = Next<void (*)(void *)>("pthread_exit");
    Widened(Widen::kThreadEnd);
    real(value);
    __builtin_unreachable();
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *rect, Uint32 color)
{
    // The observer first: a fill it slows must still find out whether SDL went down meanwhile.
    if (observers.before_fill != nullptr)
        observers.before_fill(FromPlugin(__builtin_return_address(0)));
    if (AfterQuit())
        return -1;
    static const auto real = Next<int (*)(SDL_Surface *, SDL_Rect *, Uint32)>("SDL_FillRect");
    return real(dst, rect, color);
}

void SDL_Delay(Uint32 ms)
{
    static const auto real = Next<void (*)(Uint32)>("SDL_Delay");
    // Told by the thread alone: the loader's lock that FromPlugin takes would deadlock a worker
    // left running by a faulty shut-down against the plug-in's unloading.
    const bool worker = OnOtherThread();
    if (worker)  // a delay watches nothing: it ends by itself, whatever comes
        EnterWorkerWait(static_cast<int>(std::min<Uint32>(ms, INT32_MAX)), nullptr, 0);
    real(ms);
    if (worker)
        LeaveWorkerWait(true);
}

// The worker sleeps on its epoll set; what would wake it is what makes the set readable. Other
// callers on the worker's thread are told apart by their call site, once each, so that the
// loader's lock is not taken on every call. The set's eventfd is edge-triggered: a sleep in
// epoll_wait takes the wake off the set before its thread runs again, and the set would look
// as if nothing woke it while the worker has not yet left its wait. So the sleep is a poll of
// the set, which takes nothing, and the events are taken once the wait is counted as left.
int epoll_wait(int set, struct epoll_event *events, int count, int timeout)
{
    static const auto real = Next<int (*)(int, epoll_event *, int, int)>("epoll_wait");
    if (!OnOtherThread())
        return real(set, events, count, timeout);
    thread_local const void *last_site = nullptr;
    thread_local bool last_from_plugin = false;
    const void *site = __builtin_return_address(0);
    if (site != last_site) {
        last_site = site;
        last_from_plugin = FromPlugin(site);
    }
    if (!last_from_plugin)
        return real(set, events, count, timeout);
    static const auto real_poll = Next<int (*)(pollfd *, nfds_t, int)>("poll");
    pollfd watched{set, POLLIN, 0};
    EnterWorkerWait(timeout, &watched, 1);
    if (timeout >= kLongWaitMs && long_waits_endless.load())
        timeout = -1;
    const int ready = real_poll(&watched, 1, timeout);
    LeaveWorkerWait(ready == 0);
    return ready < 0 ? ready : real(set, events, count, 0);
}

// A wake-up of the worker is one 8-byte write to its eventfd.
ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto real = Next<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t result = real(fd, buffer, count);
    if (hold_main_after_wakes.load() && count == sizeof(std::uint64_t) && !OnOtherThread() &&
        FromPlugin(__builtin_return_address(0)))
        WaitForWorkerPass();
    return result;
}

int SDL_UpperBlit(SDL_Surface *src, SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect)
{
    if (AfterQuit())
        return -1;
    {
        std::lock_guard<std::mutex> lock(released_mutex);
        if (Contains(freed_surfaces, src)) {
            misuse.freed_surface++;
            return -1;
        }
    }
    return Next<int (*)(SDL_Surface *, SDL_Rect *, SDL_Surface *, SDL_Rect *)>("SDL_UpperBlit")(
        src, srcrect, dst, dstrect);
}

int SDL_PollEvent(SDL_Event *event)
{
    const bool worker = OnOtherThread();  // only the worker reads them there
    if (worker) {
        std::lock_guard<std::mutex> lock(wait_mutex);
        worker_tid = gettid();
    }
    if (AfterQuit())
        return 0;
    const int result = Next<int (*)(SDL_Event *)>("SDL_PollEvent")(event);
    if (worker && result == 1 && event != nullptr && event->type < SDL_NUMEVENTS)
        events_read[event->type].fetch_add(1);
    if (worker && result == 0)
        worker_readings.fetch_add(1);
    return result;
}

int SDL_LockSurface(SDL_Surface *surface)
{
    if (observers.before_lock != nullptr)
        observers.before_lock(FromPlugin(__builtin_return_address(0)));
    if (AfterQuit())
        return -1;
    const int result = Next<int (*)(SDL_Surface *)>("SDL_LockSurface")(surface);
    const int delay = other_lock_delay_us.load();
    if (delay > 0 && OnOtherThread() && surface == SDL_GetVideoSurface())
        usleep(static_cast<useconds_t>(delay));
    return result;
}

void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    if (AfterQuit())
        return;
    Next<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect")(screen, x, y, w,
                                                                                    h);
    if (screen != SDL_GetVideoSurface() || x != 0 || y != 0 || w != 0 || h != 0)
        return;
    // The presenting thread is the only one drawing now, so the copy is consistent.
    Picture picture = ReadSurface(screen);
    {
        std::lock_guard<std::mutex> lock(present_mutex);
        present_log.total++;
        if (OnOtherThread()) {
            present_log.from_other++;
            if (others_barred)
                present_log.while_barred++;
        }
        last_present = std::move(picture);
    }
    present_cv.notify_all();
}

}  // extern "C"

// The plug-in allocates its history with the non-throwing operator new.
void *operator new(std::size_t size, const std::nothrow_t &tag) noexcept
{
    if (Fire(Fault::kAlloc, __builtin_return_address(0)))
        return nullptr;
    if (FromPlugin(__builtin_return_address(0)))
        Count(&PluginCalls::allocations);
    using Fn = void *(*)(std::size_t, const std::nothrow_t &);
    static Fn next = Next<Fn>("_ZnwmRKSt9nothrow_t");
    return next(size, tag);
}
