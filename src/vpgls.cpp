// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's face towards the player: descriptor, start-up and shut-down, play control,
// the PCM hand-off and the worker thread that turns fresh blocks into frames.
#include <SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "history.h"
#include "host_links.h"
#include "logo.h"
#include "scope.h"
#include "vis_plugin.h"

#define VPGLS_EXPORT __attribute__((visibility("default")))

namespace {

enum thread_control : Uint32 {
    GO = 0,    // draw a frame for each fresh block
    STOP = 1,  // idle
    EXIT = 2,  // the worker ends
};
using boolean = Uint16;

static_assert(sizeof(thread_control) == 4, "the play-state word is 32 bits");
static_assert(std::atomic<thread_control>::is_always_lock_free, "polled without a lock");
static_assert(std::atomic<boolean>::is_always_lock_free, "polled without a lock");

constexpr char kCaption[] = "Vendrake Pairglass - vpgls";
constexpr char kVersion[] = "0.01";
constexpr int kWindowWidth = 240;
constexpr int kWindowHeight = 240;
// At most one frame per period, however fast blocks come: each frame takes the latest block.
constexpr auto kFramePeriod = std::chrono::milliseconds(10);
// How long the worker sleeps at most without a wake. Its wakes are the window's X connection
// becoming readable, play control, shut-down and a hand-off; only events that a player
// thread's call into SDL read into the display library's queue are left for this to find.
constexpr int kIdleSafetyMs = 2000;
// Without a wake-up descriptor the worker looks this often.
constexpr Uint32 kPauseMs = 10;
// How long the worker, its X connection lost in a player with a main loop, leaves the player's
// own connection to the same server to break and end the process before it passes the loss on.
constexpr int kDisplayLostGraceMs = 2000;

constexpr char kMsgSdlInit[] = "Unable to initialize SDL.\n";
constexpr char kMsgVideoInfo[] = "Unable to read your video settings.\n";
constexpr char kMsgWindow[] = "Failed to open plugin window.\n";
constexpr char kMsgLogo[] = "Couldn't load logo picture.\n";
constexpr char kMsgHistory[] = "Out of memory. Disabling Vendrake Pairglass.\n";
constexpr char kMsgMutex[] = "Unable to create mutex.\n";
constexpr char kMsgThread[] = "Unable to create worker thread.\n";
constexpr char kMsgEntry[] = "Trouble with allocating memory for linked list entry.\n";

// Written by the play-control callbacks and shut-down; polled by the worker. Play control never
// overwrites EXIT, so a playback stop on a second player thread cannot undo a shut-down.
std::atomic<thread_control> sdl_thread_control{GO};

// Set by start-up and cleared by shut-down, whichever thread runs it: a start-up while started
// leaves the running instance alone. Start-ups are counted, so that a deferred disable request
// can tell whether the start-up that made it is still the current one.
std::atomic<bool> b_started{false};
std::atomic<unsigned> i_startups{0};

// Written by start-up before the worker starts; the worker reads them freely. The window, the
// logo and the history are released by shut-down under the frame lock, and play control reads
// them under it, so play control on one thread never sees them half gone while shut-down runs
// on another (the player may answer the worker's disable request on the worker).
HostLinks host_links;
std::atomic<SDL_mutex *> mxp_buffer_mutex{nullptr};  // also read by the hand-off
Uint32 ia_colors[kColorCount];
Uint32 ia_colors1[kColorCount];
FixedColors fixed_colors;  // black, white and red, mapped with the colour tables
const SDL_VideoInfo *vip_VideoInfo;
SDL_Surface *srfp_screen;
SDL_Surface *srfp_logo;
SDL_Rect r_screen_rect;
SDL_Rect r_logo_rect;
int i_half_height;
int i_half_width;
graph_list *glp_graph;
SetIOErrorHandlerFn fn_set_io_handler;  // Xlib's, found once SDL's video has loaded it
XIOErrorHandlerFn fn_next_io_handler;   // the handler before ours; ours is set while this is

// The worker's handle, from its start until a shut-down on a player thread (or the next
// start-up, or the unloading) takes it and joins the thread. Taken by exchange, so that two
// threads shutting down at once never both join it.
std::atomic<SDL_Thread *> thp_worker_thread{nullptr};

// Under the buffer lock: the hand-off stores the latest block and raises the flag, the worker
// takes two samples and lowers it. The worker reads the flag without the lock before it
// sleeps, and the hand-off reads whether it sleeps after raising it: both sequentially
// consistent, so that either the worker sees the block or the hand-off sees it asleep.
// Shut-down lowers it too, so a start-up draws only blocks handed over after it.
gint16 pcm_buffer[kPcmChannels][kPcmSamples];
std::atomic<boolean> b_buffer_updated{0};

// The worker's wake-up: an eventfd, made at the first start-up and kept until the unloading,
// so that no writer can ever meet a closed or reused descriptor; -1 when none could be made,
// and then the worker looks every kPauseMs. Written by play control and shut-down at every
// change of the play-state word, and by a hand-off only when the worker sleeps waiting for a
// block, which it says by raising b_worker_asleep: one hand-off wakes it, the others cost one
// load each.
std::atomic<int> i_wake_fd{-1};
std::atomic<bool> b_worker_asleep{false};
// The window's X connection, which the worker also waits on; -1 on a driver without one.
int i_x_fd = -1;

// Hand-offs between taking the buffer-lock handle and their last use of it. Shut-down clears
// the handle, then waits for this to reach zero before it destroys the lock; a hand-off holds
// the lock only for one block copy, so the wait is short and never waits for a frame.
std::atomic<int> i_handoffs_in_flight{0};

// True on the worker thread only; true on a thread while it holds the frame lock.
thread_local bool tl_on_worker = false;
thread_local bool tl_holds_frame_lock = false;

// Held by the worker for each whole handling of a fresh block (append, trim, frame) and for
// each reading of the window's events, by playback start and stop around their pictures and
// the emptying of the history, and by shut-down while it releases the window, the logo and the
// history and shuts SDL down. The worker tests the play-state word again once it holds the
// lock, so after playback stop returns no frame begins until the next playback start. Every
// call into SDL's video is made under it, which is what lets the X I/O error hook keep them
// all away from a display that SDL has already let go.
struct FrameLock {
    void lock()
    {
        mutex.lock();
        tl_holds_frame_lock = true;
    }
    void unlock()
    {
        tl_holds_frame_lock = false;
        mutex.unlock();
    }
    std::mutex mutex;
} frame_lock;

// Raised by the X I/O error hook: the connection to the X server is gone, and SDL clears its
// display behind it. Nothing calls into SDL's video again.
std::atomic<bool> b_display_lost{false};

// In a host without a main loop: raised by the worker when the window manager asks to close
// the window or Escape is pressed; the next playback start or hand-off on a player thread
// lowers it and makes the disable request there, for the player's code may only be entered
// from its own thread.
std::atomic<bool> b_close_requested{false};

// In a host with a main loop: the idle source of the disable request on its way to the main
// thread, 0 when there is none. Shut-down and the unloading withdraw it.
std::mutex request_lock;
unsigned u_pending_request;

// Set by the first start-up after loading that reaches the worker's start, once a thread has
// ended the way the worker ends.
bool b_thread_end_primed = false;

void vpgls_init();
void vpgls_cleanup();
void vpgls_about() {}
void vpgls_playback_start();
void vpgls_playback_stop();
void vpgls_render_pcm(gint16 pcm_data[kPcmChannels][kPcmSamples]);
void vpgls_render_freq(gint16[kPcmChannels][kFreqSamples]) {}

char description[] = "Vendrake Pairglass";

}  // namespace

extern "C" {

VPGLS_EXPORT VisPlugin vpgls_vtable = {
    nullptr,      // handle
    nullptr,      // filename
    0,            // xmms_session
    description,  // description
    2,            // num_pcm_chs_wanted
    0,            // num_freq_chs_wanted
    vpgls_init,
    vpgls_cleanup,
    vpgls_about,
    nullptr,  // configure: there is nothing to configure
    nullptr,  // disable_plugin: the player's to fill
    vpgls_playback_start,
    vpgls_playback_stop,
    vpgls_render_pcm,
    vpgls_render_freq,
};

VPGLS_EXPORT VisPlugin *get_vplugin_info(void)
{
    return &vpgls_vtable;
}

}  // extern "C"

namespace {

void print_err(const char *c_err)
{
    std::fprintf(stderr, "%s %s: %s", kCaption, kVersion, c_err);
}

void call_disable_plugin()
{
    void (*disable)(VisPlugin *) = vpgls_vtable.disable_plugin;
    if (disable != nullptr)
        disable(&vpgls_vtable);
}

// The deferred request, on the player's main thread from its main loop: outside every walk of
// its plug-in lists and with the GDK lock, as the player's own timers take it.
int answer_deferred_request(void *startup)
{
    {
        std::lock_guard<std::mutex> lock(request_lock);
        if (u_pending_request == 0)
            return 0;  // withdrawn by a shut-down
        u_pending_request = 0;
    }
    if (reinterpret_cast<std::uintptr_t>(startup) != i_startups.load() || !b_started.load())
        return 0;  // its start-up has been shut down since
    if (host_links.gdk_enter != nullptr)
        host_links.gdk_enter();
    call_disable_plugin();
    if (host_links.gdk_leave != nullptr)
        host_links.gdk_leave();
    return 0;  // an idle callback that runs once
}

// The disable request. A GTK player's answer runs GTK code and changes the list of plug-ins it
// may be walking, so there the request goes to its main loop, from whichever thread; elsewhere
// it is made at once, on the calling thread.
void request_disable()
{
    if (!host_links.has_main_loop()) {
        call_disable_plugin();
        return;
    }
    // Held across the adding, so that the callback, which takes it first, sees the source.
    std::lock_guard<std::mutex> lock(request_lock);
    if (u_pending_request == 0) {
        const auto startup = static_cast<std::uintptr_t>(i_startups.load());
        u_pending_request =
            host_links.idle_add(answer_deferred_request, reinterpret_cast<void *>(startup));
    }
}

void withdraw_request()
{
    std::lock_guard<std::mutex> lock(request_lock);
    if (u_pending_request != 0 && host_links.source_remove != nullptr)
        host_links.source_remove(u_pending_request);
    u_pending_request = 0;
}

// Every failure: one error line, then the disable request. The caller returns at once after.
void report_failure(const char *c_err)
{
    print_err(c_err);
    request_disable();
}

// The window manager's close or Escape, seen by the worker: the plug-in turns itself off as if
// the user had unticked it.
void close_window()
{
    if (host_links.has_main_loop())
        request_disable();
    else
        b_close_requested.store(true);
}

// In a host without a main loop, on a player thread: true when a close was pending and its
// request has been made, and then the caller returns at once, since the player has shut the
// plug-in down meanwhile.
bool answer_close_request()
{
    if (!b_close_requested.load(std::memory_order_relaxed) || !b_close_requested.exchange(false))
        return false;
    request_disable();
    return true;
}

void wake_worker();

// Play control's change of the play-state word, which leaves EXIT alone.
void set_play_state(thread_control state)
{
    thread_control now = sdl_thread_control.load();
    while (now != EXIT && !sdl_thread_control.compare_exchange_weak(now, state)) {
    }
    wake_worker();
}

// On a player thread only; the worker has been told to end, or has ended.
void join_worker()
{
    if (SDL_Thread *thread = thp_worker_thread.exchange(nullptr))
        SDL_WaitThread(thread, nullptr);
}

// SDL ends each of its threads with pthread_exit, and the first pthread_exit of a process
// loads the unwinder, which takes the loader's lock. The unloading of the plug-in holds that
// lock while it joins a worker that shut itself down, and a worker whose end came first in the
// process would wait for it for ever; so one short thread of ours ends that way first.
void prime_thread_end()
{
    if (b_thread_end_primed)
        return;
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void *) -> void * { pthread_exit(nullptr); }, nullptr) != 0)
        return;  // then most likely the worker cannot start either, which start-up reports
    pthread_join(thread, nullptr);
    b_thread_end_primed = true;
}

// At unloading or the process's exit: a worker left by a shut-down on its own thread has
// returned or is about to, and is joined; no deferred request may call into unmapped code.
__attribute__((destructor)) void vpgls_unload()
{
    withdraw_request();
    if (sdl_thread_control.load() != EXIT || b_display_lost.load())
        return;  // a worker still running, or held in the X I/O error hook, keeps its wake-up
    join_worker();
    const int wake_fd = i_wake_fd.exchange(-1);
    if (wake_fd >= 0)
        close(wake_fd);
}

// Xlib calls this when a connection to the X server breaks, on the thread that found it, and
// ends the process once it returns; SDL's own handler, next in the chain, clears SDL's display
// and the window's pixels before it passes on to the player's, which exits. So first every
// thread is kept away from SDL's video: a player thread waits for the frame in progress and
// keeps the frame lock, and the worker lets go of the lock and, in a player with a main loop,
// leaves the ending of the process to the player's own connection for a while.
int on_display_lost(_XDisplay *display)
{
    b_display_lost.store(true);
    if (tl_on_worker) {
        if (tl_holds_frame_lock)
            frame_lock.unlock();  // never to be taken again by this thread
        if (host_links.has_main_loop())
            std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayLostGraceMs));
    } else if (!tl_holds_frame_lock) {
        frame_lock.lock();  // kept until the process ends
    }
    return fn_next_io_handler != nullptr ? fn_next_io_handler(display) : 0;
}

void hook_display_loss()
{
    fn_set_io_handler = FindSetIOErrorHandler();
    if (fn_set_io_handler != nullptr)
        fn_next_io_handler = fn_set_io_handler(on_display_lost);
}

// Under the frame lock, before SDL's video shuts down: the handler before ours comes back,
// unless another has been set over ours since, which then stays.
void unhook_display_loss()
{
    if (fn_set_io_handler == nullptr || fn_next_io_handler == nullptr)
        return;
    const XIOErrorHandlerFn current = fn_set_io_handler(fn_next_io_handler);
    if (current != on_display_lost)
        fn_set_io_handler(current);
    fn_next_io_handler = nullptr;
}

// Under the frame lock: the window exists and its display connection is alive.
bool window_usable()
{
    return srfp_screen != nullptr && !b_display_lost.load();
}

// One fresh block: a new history entry from its first samples, then one frame.
// Returns false when the entry could not be allocated; the failure has been reported.
bool handle_fresh_block()
{
    std::unique_lock<FrameLock> frame(frame_lock);
    if (sdl_thread_control.load() != GO || !window_usable())
        return true;  // playback stopped meanwhile: the block stays fresh for the next start

    graph_list_entry *glep = HistoryAppend(glp_graph);
    if (glep == nullptr) {
        frame.unlock();  // the player may answer on this thread with playback stop
        report_failure(kMsgEntry);
        return false;
    }

    SDL_mutex *mutex = mxp_buffer_mutex.load();
    SDL_mutexP(mutex);
    glep->i_amp_l = static_cast<Uint16>(pcm_buffer[0][0]);
    glep->i_amp_r = static_cast<Uint16>(pcm_buffer[1][0]);
    b_buffer_updated.store(0);
    SDL_mutexV(mutex);
    glep->i_diff_l_r = static_cast<Sint32>(glep->i_amp_l) - static_cast<Sint32>(glep->i_amp_r);

    HistoryTrim(glp_graph);
    ComposeFrame(srfp_screen, r_screen_rect, *glp_graph, ia_colors, ia_colors1, fixed_colors,
                 i_half_width, i_half_height);
    SDL_UpdateRect(srfp_screen, 0, 0, 0, 0);
    return true;
}

// The window's events that the plug-in uses; every other kind is dropped by SDL as it reads
// them, so that nothing piles up in the display library or the X server.
constexpr Uint8 kWantedEvents[] = {SDL_KEYDOWN, SDL_QUIT, SDL_VIDEOEXPOSE};

void ignore_unwanted_events()
{
    for (int type = SDL_NOEVENT + 1; type < SDL_NUMEVENTS; ++type) {
        bool wanted = false;
        for (Uint8 w : kWantedEvents)
            wanted = wanted || w == type;
        if (!wanted)
            SDL_EventState(static_cast<Uint8>(type), SDL_IGNORE);
    }
}

// Presents for exposures in one reading of the window's events, at most.
constexpr int kExposeRounds = 3;

// The keys of the player's own windows: z x c v b are previous, play, pause, stop, next.
constexpr SDLKey kRemoteKeys[] = {SDLK_z, SDLK_x, SDLK_c, SDLK_v, SDLK_b};
static_assert(sizeof kRemoteKeys / sizeof kRemoteKeys[0] == static_cast<int>(Remote::kCount),
              "one key per remote call");

// Remote calls of the keys read in one reading of the window's events, at most.
constexpr int kMaxRemoteCalls = 8;

struct WindowEvents {
    bool close = false;
    int remote_calls[kMaxRemoteCalls] = {};  // Remote values, in the order pressed
    int n_remote = 0;
};

// Reads every event queued for the window and shows the picture again where it was exposed.
// Under the frame lock, since play control presents on another thread through the same display
// connection.
WindowEvents read_window_events()
{
    WindowEvents events;
    std::lock_guard<FrameLock> frame(frame_lock);
    if (!window_usable())
        return events;
    bool exposed;
    int rounds = 0;
    do {
        exposed = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                events.close = true;
            } else if (event.type == SDL_VIDEOEXPOSE) {
                exposed = true;
            } else if (event.type == SDL_KEYDOWN) {
                const SDLKey key = event.key.keysym.sym;
                if (key == SDLK_ESCAPE)
                    events.close = true;
                for (int r = 0; r < static_cast<int>(Remote::kCount); ++r) {
                    if (key == kRemoteKeys[r] && events.n_remote < kMaxRemoteCalls)
                        events.remote_calls[events.n_remote++] = r;
                }
            }
        }
        // The surface still holds what was shown last: the logo, a frozen frame, the latest
        // frame. The present waits for the X server, and what comes meanwhile is read into the
        // display library's queue, where no wake-up sees it: so the queue is read once more
        // (a few times at most, so that a flood of exposures cannot hold the frame lock).
        if (exposed)
            SDL_UpdateRect(srfp_screen, 0, 0, 0, 0);
    } while (exposed && ++rounds < kExposeRounds);
    return events;
}

// Outside the frame lock: the player's answer to a remote call may be a playback stop.
void act_on(const WindowEvents &events)
{
    for (int i = 0; i < events.n_remote; ++i) {
        if (void (*call)(int) = host_links.remote[events.remote_calls[i]])
            call(vpgls_vtable.xmms_session);
    }
    if (events.close)
        close_window();
}

void wake_worker()
{
    const int fd = i_wake_fd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);  // fails only when full
    }
}

// Sleeps until a wake, an event on the window's connection or the time-out. A hand-off wakes
// it only while it waits for a block.
void wait_for_wake(int timeout_ms, bool for_a_block)
{
    const int wake_fd = i_wake_fd.load();
    if (wake_fd < 0) {
        SDL_Delay(kPauseMs);
        return;
    }
    if (for_a_block) {
        b_worker_asleep.store(true);
        if (b_buffer_updated.load() != 0 || sdl_thread_control.load() != GO) {
            b_worker_asleep.store(false);
            return;
        }
    }
    pollfd fds[2] = {{wake_fd, POLLIN, 0}, {i_x_fd, POLLIN, 0}};  // -1 is left out by poll
    poll(fds, 2, timeout_ms);
    b_worker_asleep.store(false);
    if ((fds[0].revents & POLLIN) != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(wake_fd, &count, sizeof count);
    }
}

int DrawScope(void *)
{
    tl_on_worker = true;
    auto next_frame = std::chrono::steady_clock::now();
    while (sdl_thread_control.load() != EXIT) {
        act_on(read_window_events());
        const bool playing = sdl_thread_control.load() == GO;
        if (playing && b_buffer_updated.load() != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now < next_frame) {
                // Blocks handed over meanwhile replace this one.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_frame - now);
                wait_for_wake(static_cast<int>(wait.count()), false);
                continue;
            }
            if (!handle_fresh_block())
                return 1;
            next_frame = now + kFramePeriod;
            continue;
        }
        wait_for_wake(kIdleSafetyMs, playing);
    }
    return 0;
}

SDL_Rect whole_rect(const SDL_Surface *surface)
{
    SDL_Rect rect;
    rect.x = 0;
    rect.y = 0;
    rect.w = static_cast<Uint16>(surface->w);
    rect.h = static_cast<Uint16>(surface->h);
    return rect;
}

// On sdl12-compat (SDL 1.2 over SDL 2) every whole-window update goes through an SDL 2
// renderer, by default OpenGL, and the window's own pixels through a second one. Without a GPU
// that is Mesa's llvmpipe, which wakes a thread per core for each present and costs the process
// several times what classic SDL 1.2 does; the software renderer puts the same pixels into the
// window directly. Given at SDL 2's lowest priority, so that the user's own SDL_RENDER_DRIVER or
// SDL_FRAMEBUFFER_ACCELERATION still decides. Classic SDL 1.2 loads no SDL 2: nothing happens.
void prefer_software_presents()
{
    void *sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (sdl2 == nullptr)
        return;
    using SetHintFn = int (*)(const char *, const char *, int);
    const auto set_hint = reinterpret_cast<SetHintFn>(dlsym(sdl2, "SDL_SetHintWithPriority"));
    if (set_hint != nullptr) {
        constexpr int kHintDefault = 0;  // SDL_HINT_DEFAULT; SDL_Quit clears hints again
        set_hint("SDL_RENDER_DRIVER", "software", kHintDefault);
        set_hint("SDL_FRAMEBUFFER_ACCELERATION", "0", kHintDefault);
    }
    dlclose(sdl2);
}

// Starts the video subsystem without SDL's crash handlers and gives back the process's own
// SIGINT and SIGTERM, which SDL would otherwise turn into quit events, and so into a close of
// the window, instead of leaving them to the player.
int start_video()
{
    prefer_software_presents();
    struct sigaction saved_int {};
    struct sigaction saved_term {};
    sigaction(SIGINT, nullptr, &saved_int);
    sigaction(SIGTERM, nullptr, &saved_term);
    const int result = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGTERM, &saved_term, nullptr);
    return result;
}

void vpgls_init()
{
    if (b_started.exchange(true))
        return;  // already started: one shut-down releases what the first start-up acquired
    i_startups.fetch_add(1);
    join_worker();  // one that ended by a shut-down on its own thread
    b_close_requested.store(false);
    b_display_lost.store(false);
    host_links = FindHostLinks();

    if (start_video() < 0) {
        report_failure(kMsgSdlInit);
        return;
    }
    hook_display_loss();

    vip_VideoInfo = SDL_GetVideoInfo();
    if (vip_VideoInfo == nullptr) {
        report_failure(kMsgVideoInfo);
        return;
    }

    srfp_screen =
        SDL_SetVideoMode(kWindowWidth, kWindowHeight, vip_VideoInfo->vfmt->BitsPerPixel, 0);
    if (srfp_screen == nullptr) {
        report_failure(kMsgWindow);
        return;
    }
    r_screen_rect = whole_rect(srfp_screen);
    i_half_width = srfp_screen->w / 2;
    i_half_height = srfp_screen->h / 2;
    SDL_WM_SetCaption(kCaption, "");
    ignore_unwanted_events();

    SDL_Surface *srfp_image = LogoDecode();
    if (srfp_image == nullptr) {
        report_failure(kMsgLogo);
        return;
    }
    LogoAdoptPalette(srfp_screen, srfp_image);
    srfp_logo = LogoConvert(srfp_image);
    if (srfp_logo == nullptr) {
        report_failure(kMsgLogo);
        return;
    }
    r_logo_rect = whole_rect(srfp_logo);
    BlitLogo(srfp_screen, r_screen_rect, srfp_logo, r_logo_rect);

    BuildColorTables(srfp_screen->format, ia_colors, ia_colors1);
    fixed_colors = MapFixedColors(srfp_screen->format);

    glp_graph = HistoryCreate();
    if (glp_graph == nullptr) {
        report_failure(kMsgHistory);
        return;
    }

    SDL_mutex *mutex = SDL_CreateMutex();
    if (mutex == nullptr) {
        report_failure(kMsgMutex);
        return;
    }
    mxp_buffer_mutex.store(mutex);

    sdl_thread_control.store(STOP);
    if (i_wake_fd.load() < 0)
        i_wake_fd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    i_x_fd = WindowConnection();
    prime_thread_end();
    SDL_Thread *worker = SDL_CreateThread(DrawScope, nullptr);
    if (worker == nullptr) {
        report_failure(kMsgThread);
        return;
    }
    thp_worker_thread.store(worker);
}

void vpgls_cleanup()
{
    withdraw_request();
    // With the X connection gone the process is ending, and SDL cannot shut its video down;
    // the worker may be held in the X I/O error hook, never to return.
    if (b_display_lost.load())
        return;
    sdl_thread_control.store(EXIT);
    wake_worker();

    // On the worker thread (the player answering its disable request there) the worker cannot
    // be waited for: it returns right after this, and the next start-up, shut-down or the
    // unloading on a player thread joins it.
    if (!tl_on_worker)
        join_worker();

    SDL_mutex *mutex = mxp_buffer_mutex.exchange(nullptr);
    if (mutex != nullptr) {
        while (i_handoffs_in_flight.load() != 0)
            std::this_thread::yield();
        SDL_DestroyMutex(mutex);
    }
    b_buffer_updated.store(0, std::memory_order_relaxed);

    {
        std::lock_guard<FrameLock> frame(frame_lock);
        if (srfp_logo != nullptr) {
            SDL_FreeSurface(srfp_logo);
            srfp_logo = nullptr;
        }
        if (srfp_screen != nullptr) {
            SDL_FreeSurface(srfp_screen);
            srfp_screen = nullptr;
        }
        if (glp_graph != nullptr) {
            HistoryFree(glp_graph);
            glp_graph = nullptr;
        }
        unhook_display_loss();
        SDL_Quit();
    }
    b_started.store(false);
}

void vpgls_playback_start()
{
    if (answer_close_request())
        return;
    {
        std::lock_guard<FrameLock> frame(frame_lock);
        if (window_usable()) {
            ComposeEmptyGrid(srfp_screen, r_screen_rect, i_half_width, i_half_height);
            SDL_UpdateRect(srfp_screen, 0, 0, 0, 0);
        }
    }
    set_play_state(GO);
}

void vpgls_playback_stop()
{
    set_play_state(STOP);
    std::lock_guard<FrameLock> frame(frame_lock);
    if (window_usable() && srfp_logo != nullptr)
        BlitLogo(srfp_screen, r_screen_rect, srfp_logo, r_logo_rect);
    HistoryEmpty(glp_graph);
}

void vpgls_render_pcm(gint16 pcm_data[kPcmChannels][kPcmSamples])
{
    if (answer_close_request())
        return;
    // Counted before the handle is read: a shut-down that cleared the handle first sees the
    // count, and one that comes later waits for it (both are sequentially consistent).
    i_handoffs_in_flight.fetch_add(1);
    SDL_mutex *mutex = mxp_buffer_mutex.load();
    if (mutex != nullptr) {  // else not started, or shut down: no worker would take the block
        SDL_mutexP(mutex);
        std::memcpy(pcm_buffer, pcm_data, sizeof pcm_buffer);
        b_buffer_updated.store(1);
        SDL_mutexV(mutex);
        if (b_worker_asleep.load() && b_worker_asleep.exchange(false))
            wake_worker();
    }
    i_handoffs_in_flight.fetch_sub(1);
}

}  // namespace
