// Test host: loads the built plug-in as the player does, injects faults into the SDL calls and
// allocations it makes, and records what it presents, writes to stderr and asks of the player.
#ifndef VPGLS_TEST_HOST_H
#define VPGLS_TEST_HOST_H

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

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

// A copy of the window as it was presented.
struct Picture {
    int w = 0;
    int h = 0;
    int bytes_per_pixel = 0;
    std::vector<Uint32> pixels;  // pixel values, row by row
    std::vector<SDL_Color> rgb;  // the same pixels as colours
    Uint32 at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
    SDL_Color color(int x, int y) const { return rgb[static_cast<size_t>(y * w + x)]; }
};

// Reads every pixel of a surface (the caller makes sure nobody draws meanwhile).
Picture ReadSurface(SDL_Surface *surface);

struct PresentLog {
    int total = 0;         // whole-window updates of the video surface
    int from_other = 0;    // of them, made on a thread other than the test's
    int while_barred = 0;  // of them, made on another thread while presents were barred
};
PresentLog Presents();
// Waits until at least n presents have been made in all; false on time-out.
bool WaitForPresents(int n, int timeout_ms);
// The picture of the latest present.
Picture LastPresent();
// While barred, any present from another thread than the test's is counted as a violation.
void BarOtherPresents(bool barred);
// Makes every lock of the window from another thread than the test's take this long, so that
// a frame is likely to be in progress whenever the test calls into the plug-in.
void DelayOtherLocks(int microseconds);

// Where a delay (microseconds) widens a race window, for calls from the plug-in made on threads
// other than the test's: before the real lock or unlock of an SDL mutex (between a hand-off
// reading the lock handle and locking it; while it holds the lock), and before each release
// that shut-down makes (SDL_FreeSurface, SDL_DestroyMutex, SDL_Quit).
enum class Widen { kMutexLock, kMutexUnlock, kRelease };
void WidenRace(Widen where, int microseconds);
void ResetRaceWidening();

// Calls of the plug-in into what it had already let go. Each such call is counted and not
// passed on, so the test reports it rather than crashing.
struct Misuse {
    int after_quit = 0;      // drawing, presenting or reading events after its SDL_Quit
    int freed_surface = 0;   // a blit from a surface it had freed
    int destroyed_lock = 0;  // a lock or unlock of a mutex it had destroyed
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

// Redirects fd 2 into a temporary file until Take() or destruction.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string Take();  // stops the capture and returns what was written
    size_t SizeNow() const;

private:
    int saved_ = -1;
    int file_ = -1;
    StderrCapture *outer_ = nullptr;
};

// The player's side: a loaded plug-in with a disable_plugin that answers as the player does,
// synchronously on the calling thread: playback stop if playing, then shut-down.
class Host {
public:
    explicit Host(const std::string &path = VPGLS_PLUGIN_PATH);
    ~Host();
    VisPlugin *vp() const { return plugin_.vp; }

    // Start-up; retries (counted) a start-up that failed only because the X server refused
    // the connection. Returns what start-up wrote to stderr.
    std::string Init();
    void Start();
    void Stop();
    void Cleanup();
    void Pcm(gint16 left, gint16 right);
    // Unloads the plug-in without shutting it down, as the player does with one that it has
    // disabled already.
    void Unload();

    int disables() const { return disables_.load(); }
    // Disable requests whose answer (playback stop, shut-down) has returned.
    int answered() const { return answered_.load(); }
    // stderr bytes already written when each disable request came (-1 when not capturing).
    std::vector<long> disable_stderr_sizes() const;
    // false: disable requests are only recorded, not answered with shut-down.
    void set_answer_disable(bool answer) { answer_disable_ = answer; }
    static int connection_retries();

private:
    static void Disable(VisPlugin *vp);
    LoadedPlugin plugin_;
    std::atomic<int> disables_{0};
    std::atomic<int> answered_{0};
    std::atomic<bool> playing_{false};
    bool answer_disable_ = true;
    bool unloaded_ = false;
};

// The window surface the plug-in drew into (the same SDL as the plug-in's).
SDL_Surface *Window();

#endif  // VPGLS_TEST_HOST_H
