// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's body, which the front loads and calls: start-up and shut-down, play control,
// the PCM hand-off and the worker thread that turns fresh blocks into frames. The callbacks run
// on the player's threads (shut-down also on the worker, when the player answers the worker's
// disable request there); the state below says who writes and reads each value.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "disable_request.h"
#include "error_report.h"
#include "display_loss.h"
#include "frame_lock.h"
#include "front_link.h"
#include "history.h"
#include "host_links.h"
#include "logo.h"
#include "run.h"
#include "scope.h"
#include "sdl_start.h"
#include "vis_plugin.h"
#include "window_events.h"
#include "window_x11.h"
#include "worker_wake.h"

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

constexpr int kWindowWidth = 240;
constexpr int kWindowHeight = 240;
// At most one frame per period, however fast blocks come: each frame takes the latest block.
constexpr auto kFramePeriod = std::chrono::milliseconds(10);
// How long the worker sleeps at most without a wake. Its wakes are the window's X connection
// becoming readable, play control, shut-down and a hand-off; only events that a player
// thread's call into SDL read into the display library's queue are left for this to find.
constexpr int kIdleSafetyMs = 2000;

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

// Written by start-up before the worker starts; the worker reads them freely. The window, the
// logo and the history are released by shut-down under the frame lock, and play control reads
// them under it, so play control on one thread never sees them half gone while shut-down runs
// on another (the player may answer the worker's disable request on the worker).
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

// The worker's handle, from its start until a shut-down on a player thread (or the next
// start-up, or the unloading) takes it and joins the thread. Taken by exchange, so that two
// threads shutting down at once never both join it.
std::atomic<SDL_Thread *> thp_worker_thread{nullptr};

// Under the buffer lock: the hand-off stores the latest block and raises the flag, the worker
// takes two samples and lowers it. The worker reads the flag without the lock before it
// sleeps (the wake-up says how a hand-off meanwhile is never missed). Shut-down lowers it too,
// so a start-up draws only blocks handed over after it.
gint16 pcm_buffer[kPcmChannels][kPcmSamples];
std::atomic<boolean> b_buffer_updated{0};

// Hand-offs between taking the buffer-lock handle and their last use of it. Shut-down clears
// the handle, then waits for this to reach zero before it destroys the lock; a hand-off holds
// the lock only for one block copy, so the wait is short and never waits for a frame.
std::atomic<int> i_handoffs_in_flight{0};

void vpgls_init();
void vpgls_cleanup();
void vpgls_playback_start();
void vpgls_playback_stop();
void vpgls_render_pcm(gint16 pcm_data[kPcmChannels][kPcmSamples]);
void vpgls_unload();

constexpr BodyOps kBodyOps = {
    vpgls_init,       vpgls_cleanup,     vpgls_playback_start, vpgls_playback_stop,
    vpgls_render_pcm, ForgetDisplayLoss, vpgls_unload,
};

}  // namespace

extern "C" VPGLS_EXPORT const BodyOps *vpgls_body_attach(const FrontServices *front)
{
    AttachFront(front);
    return &kBodyOps;
}
static_assert(std::is_same<decltype(&vpgls_body_attach), BodyEntryFn>::value,
              "the entry is what the front looks it up as");

namespace {

// Play control's change of the play-state word, which leaves EXIT alone.
void set_play_state(thread_control state)
{
    thread_control now = sdl_thread_control.load();
    while (now != EXIT && !sdl_thread_control.compare_exchange_weak(now, state)) {
    }
    WakeWorker();
}

// On a player thread only; the worker has been told to end, or has ended.
void join_worker()
{
    if (SDL_Thread *thread = thp_worker_thread.exchange(nullptr))
        SDL_WaitThread(thread, nullptr);
}

// At the front's unloading or the process's exit, while the front is still mapped: a worker
// left by a shut-down on its own thread (its stack runs through the front's slots too) has
// returned or is about to, and is joined; no deferred request may call into unmapped code.
void vpgls_unload()
{
    WithdrawRequest();
    if (sdl_thread_control.load() != EXIT || ProcessEnding())
        return;  // a worker still running, or held in the X I/O error hook, keeps its wake-up
    join_worker();
    CloseWake();
}

// Under the frame lock: the window exists and its display connection is alive.
bool window_usable()
{
    return srfp_screen != nullptr && !DisplayLost();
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
        ReportFailure(kMsgEntry);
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

// The window's events, read under the frame lock while the window can be used and some may be
// waiting (looking may meet the connection's loss).
WindowEvents read_window_events(EventWatch *watch)
{
    std::lock_guard<FrameLock> frame(frame_lock);
    if (!window_usable() || !WindowEventsMayWait(watch) || !window_usable())
        return WindowEvents{};
    return ReadWindowEvents(srfp_screen, watch);
}

// What ends a sleep for a block before it begins: a block, or a new play state.
bool block_or_play_state_waits()
{
    return b_buffer_updated.load() != 0 || sdl_thread_control.load() != GO;
}

int DrawScope(void *)
{
    MarkWorkerThread();
    auto next_frame = std::chrono::steady_clock::now();
    EventWatch watch;
    while (sdl_thread_control.load() != EXIT) {
        ActOnWindowEvents(read_window_events(&watch), Descriptor()->xmms_session);
        // With the window's connection lost, nothing is drawn until shut-down.
        const bool playing = sdl_thread_control.load() == GO && !DisplayLost();
        if (playing && b_buffer_updated.load() != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now < next_frame || watch.unasked) {
                // Blocks handed over meanwhile replace this one.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_frame - now);
                const int wait_ms = std::max(0, static_cast<int>(wait.count()));
                WakeSeen seen;
                WaitForWake(wait_ms, nullptr, &seen);
                watch.polled_quiet = seen.connection_quiet;
                continue;
            }
            if (!handle_fresh_block())
                return 1;
            next_frame = now + kFramePeriod;
            watch.after_frame = true;
            continue;
        }
        WakeSeen seen;
        WaitForWake(kIdleSafetyMs, playing ? block_or_play_state_waits : nullptr, &seen);
        watch.timed_out = seen.timed_out;
        watch.polled_quiet = seen.connection_quiet;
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

void vpgls_init()
{
    // The front has begun the run: a start-up while started does not come here.
    join_worker();  // one that ended by a shut-down on its own thread
    ResetRun();

    if (StartVideo() < 0) {
        ReportFailure(kMsgSdlInit);
        return;
    }
    HookDisplayLoss();

    vip_VideoInfo = SDL_GetVideoInfo();
    if (vip_VideoInfo == nullptr) {
        ReportFailure(kMsgVideoInfo);
        return;
    }

    srfp_screen =
        SDL_SetVideoMode(kWindowWidth, kWindowHeight, vip_VideoInfo->vfmt->BitsPerPixel, 0);
    if (srfp_screen == nullptr) {
        ReportFailure(kMsgWindow);
        return;
    }
    r_screen_rect = whole_rect(srfp_screen);
    i_half_width = srfp_screen->w / 2;
    i_half_height = srfp_screen->h / 2;
    SDL_WM_SetCaption(kCaption, "");
    IgnoreUnwantedEvents();

    SDL_Surface *srfp_image = LogoDecode();
    if (srfp_image == nullptr) {
        ReportFailure(kMsgLogo);
        return;
    }
    LogoAdoptPalette(srfp_screen, srfp_image);
    srfp_logo = LogoConvert(srfp_image);
    if (srfp_logo == nullptr) {
        ReportFailure(kMsgLogo);
        return;
    }
    r_logo_rect = whole_rect(srfp_logo);
    BlitLogo(srfp_screen, r_screen_rect, srfp_logo, r_logo_rect);

    BuildColorTables(srfp_screen->format, ia_colors, ia_colors1);
    fixed_colors = MapFixedColors(srfp_screen->format);

    glp_graph = HistoryCreate();
    if (glp_graph == nullptr) {
        ReportFailure(kMsgHistory);
        return;
    }

    SDL_mutex *mutex = SDL_CreateMutex();
    if (mutex == nullptr) {
        ReportFailure(kMsgMutex);
        return;
    }
    mxp_buffer_mutex.store(mutex);

    sdl_thread_control.store(STOP);
    const WindowX11 x = FindWindowX11();
    SurviveOwnLoss(x);
    OpenWake(x.fd);
    PrimeThreadEnd();
    SDL_Thread *worker = SDL_CreateThread(DrawScope, nullptr);
    if (worker == nullptr) {
        ReportFailure(kMsgThread);
        return;
    }
    thp_worker_thread.store(worker);
}

void vpgls_cleanup()
{
    // With an X connection gone the process may be ending, and then SDL cannot shut its video
    // down; the worker may be held in the X I/O error hook, never to return. The loss of the
    // window's own connection alone is shut down as usual.
    if (ProcessEnding()) {
        WithdrawRequest();
        return;
    }
    sdl_thread_control.store(EXIT);
    WakeWorker();

    // On the worker thread (the player answering its disable request there) the worker cannot
    // be waited for: it returns right after this, and the next start-up, shut-down or the
    // unloading on a player thread joins it.
    if (!OnWorkerThread())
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
        UnhookDisplayLoss();
        SDL_Quit();
    }
    // Only now, with the worker joined and the display-loss hooks out, has every thread of this
    // run made its last request: what is on its way is withdrawn as the run ends. A worker that
    // could not be joined may still make one; the next run's own request replaces it.
    EndRun();
}

void vpgls_playback_start()
{
    if (AnswerCloseRequest())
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
    if (AnswerCloseRequest())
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
        WakeAfterHandOff();
    }
    i_handoffs_in_flight.fetch_sub(1);
}

}  // namespace
