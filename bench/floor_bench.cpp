// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in a real window against the floor of its design, side by side in one process
// and one X server, in interleaved rounds. The floor is the least that every frame of this
// design needs: a player thread hands each block over as the plug-in does (an SDL mutex, the
// 2048-byte copy, the fresh-block flag, an eventfd write only while the worker sleeps), and a
// worker that sleeps until then draws at most one frame per 10 ms: the surface lock, a memset to
// black, the frame's 104 lines, the unlock and one whole-window SDL_UpdateRect, with no event
// reading. The floor stores the lines' pixels directly, at offsets worked out before the run
// from the picture model's points (the composition benchmark's floor); a second floor plots the
// same lines with the plug-in's DrawLine, which leaves out only what a frame does besides the
// plotting. Which lines, where and in what colour follows the drawing rules, written here and in
// the picture model, not taken from the plug-in. Before the rounds the pictures of all three are
// read back from the X server frame by frame and compared with the plug-in's, and each floor's
// window surface with the model's frame of the same history.
// This program exports SDL_LockSurface, SDL_UnlockSurface and SDL_UpdateRect, so that the
// plug-in's calls come here first: that times the worker's composition (lock to unlock), counts
// its frames and times each block from its hand-off to its present.
// usage: vpgls_bench_floor [--rounds N] [--seconds S] [--warm-up S] [--rates R,R]
//                          [--check-frames N]   (under an X server; bench/floor.sh runs it)
//        vpgls_bench_floor --profile plugin|floor|floor-drawline [--seconds S] [--rates R]
//                          (one case alone, no check, for a profiler)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "next.h"
#include "picture_model.h"
#include "plugin_bench.h"
#include "raster.h"

namespace {

constexpr int kWindowSize = 240;
constexpr Sint64 kFramePeriodNs = 10000000;
constexpr int kSafetyMs = 2000;  // the floor's worker sleeps so long at most, as the plug-in's
constexpr int kCycle = 97;       // distinct blocks, handed over in turn: a prime, so that a
                                 // worker that takes every n-th block still sees all kinds
constexpr int kHistory = 40;

// -- the blocks --------------------------------------------------------------------------------

// First left and right samples of the cycle's blocks: right- and left-dominant, equal,
// single-axis, silent and full-scale pairs among pseudo-random ones.
SamplePair cycle[kCycle];
gint16 blocks[kCycle][2][512];

void MakeCycle()
{
    static const SamplePair kSpecial[] = {{0, 0},   {32767, 32767}, {-1, 0},         {-325, 12000},
                                          {-1, -1}, {0, 20000},     {-32768, 32767}, {100, 200}};
    Uint32 seed = 20240607u;
    for (int k = 0; k < kCycle; ++k) {
        seed = seed * 1103515245u + 12345u;
        const auto l = static_cast<gint16>(seed >> 8);
        seed = seed * 1103515245u + 12345u;
        const auto r = static_cast<gint16>(seed >> 8);
        cycle[k] = k % 12 == 5 ? kSpecial[(k / 12) % 8] : SamplePair{l, r};
        for (int i = 0; i < 512; ++i) {
            blocks[k][0][i] = i == 0 ? cycle[k].first : static_cast<gint16>(i * 31 + k);
            blocks[k][1][i] = i == 0 ? cycle[k].second : static_cast<gint16>(i * 17 - k);
        }
    }
}

// -- hand-off to present -------------------------------------------------------------------------

// The feeder says when each block goes over, the presents when they end; as vpgls-play
// --stats counts them: a frame shows the latest block handed over, or the one being handed
// over if the one before has been shown already.
struct Latency {
    std::mutex mutex;
    bool counting = false;
    Sint64 pending_ns = 0;
    bool in_flight = false;
    Sint64 last_handoff_ns = 0;
    long handoff_seq = 0;
    long presented_seq = 0;
    long presents = 0;  // the worker's, while counting
    std::vector<double> ms;
    std::vector<double> compose_us;  // the worker's, lock to unlock
};
Latency latency;
std::atomic<long> worker_presents{0};  // always counted, for the picture check
thread_local bool tl_main = false;
thread_local Sint64 tl_locked_at = 0;
thread_local int tl_lock_depth = 0;  // SDL_FillRect locks and unlocks the surface inside a frame

void OnWorkerComposed(Sint64 locked_at)
{
    const Sint64 t = NowNs();
    std::lock_guard<std::mutex> lock(latency.mutex);
    if (latency.counting)
        latency.compose_us.push_back(static_cast<double>(t - locked_at) / 1e3);
}

void BeforeHandOff()
{
    std::lock_guard<std::mutex> lock(latency.mutex);
    latency.pending_ns = NowNs();
    latency.in_flight = true;
}

void AfterHandOff()
{
    std::lock_guard<std::mutex> lock(latency.mutex);
    latency.in_flight = false;
    latency.last_handoff_ns = latency.pending_ns;
    ++latency.handoff_seq;
}

void OnWorkerPresent()
{
    const Sint64 t = NowNs();
    worker_presents.fetch_add(1);
    std::lock_guard<std::mutex> lock(latency.mutex);
    if (!latency.counting)
        return;
    ++latency.presents;
    if (latency.handoff_seq > latency.presented_seq) {
        latency.presented_seq = latency.handoff_seq;
        latency.ms.push_back(static_cast<double>(t - latency.last_handoff_ns) / 1e6);
    } else if (latency.in_flight) {
        latency.presented_seq = latency.handoff_seq + 1;
        latency.ms.push_back(static_cast<double>(t - latency.pending_ns) / 1e6);
    }
}

void StartCounting()
{
    std::lock_guard<std::mutex> lock(latency.mutex);
    latency.counting = true;
    latency.presents = 0;
    latency.presented_seq = latency.handoff_seq;
    latency.ms.clear();
    latency.compose_us.clear();
}

void StopCounting()
{
    std::lock_guard<std::mutex> lock(latency.mutex);
    latency.counting = false;
}

// -- the floor -----------------------------------------------------------------------------------

struct Floor {
    SDL_Surface *screen = nullptr;
    SDL_mutex *mutex = nullptr;
    int wake_fd = -1;
    gint16 buffer[2][512];
    std::atomic<Uint16> fresh{0};
    std::atomic<bool> asleep{false};
    std::atomic<bool> exit{false};
    SDL_Thread *worker = nullptr;
    // Worked out before the run, for the window's format.
    Uint8 black = 0;
    Uint32 vector_colors[kHistory];
    Uint32 ray_colors[kHistory];
    bool stores = true;             // the lines as direct stores, else through DrawLine
    std::vector<PictureLine> grid;  // the grid and the axes, with their values
    // Direct stores: the byte offsets of each line's pixels, from the model's points.
    std::vector<std::pair<Uint32, Uint32>> grid_stores;  // offset, value
    std::vector<Uint32> ray_offsets[kCycle];
    std::vector<Uint32> vector_offsets[kCycle];
    std::vector<Uint8> pair_of;  // the cycle's index of each pair of amplitudes, (r * 202 + l)
    // The worker's history, oldest first.
    SamplePair history[kHistory];
    int n_history = 0;
};
Floor floor_state;

Uint32 MapColor(SDL_Surface *s, SDL_Color c)
{
    return SDL_MapRGB(s->format, c.r, c.g, c.b);
}

int AmpIndex(const SamplePair &pair);

// The colours, the grid's lines and every line's stores, from the picture model.
bool PrepareFloor(Floor *f, std::string *error)
{
    SDL_Surface *s = f->screen;
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    f->black = static_cast<Uint8>(black);
    for (int i = 1; i < s->format->BytesPerPixel; ++i) {
        if (((black >> (8 * i)) & 0xFF) != f->black) {
            *error = "black is not one byte repeated: no memset fill";
            return false;
        }
    }
    for (int i = 0; i < kHistory; ++i) {
        f->vector_colors[i] = MapColor(s, VectorColour(i));
        f->ray_colors[i] = MapColor(s, RayColour(i));
    }
    f->grid = FrameLines(s->format, s->w / 2, s->h / 2, {});
    const auto offsets = [s](const PictureLine &line) {
        std::vector<Uint32> out;
        for (const PicturePoint &p : LinePoints(line)) {
            if (p.x >= 0 && p.x < s->w && p.y >= 0 && p.y < s->h)
                out.push_back(static_cast<Uint32>(p.x * s->format->BytesPerPixel + p.y * s->pitch));
        }
        return out;
    };
    f->grid_stores.clear();
    for (const PictureLine &line : f->grid) {
        for (Uint32 offset : offsets(line))
            f->grid_stores.emplace_back(offset, line.color);
    }
    f->pair_of.assign(202 * 202, 0xFF);
    for (int k = 0; k < kCycle; ++k) {
        const std::vector<PictureLine> lines =
            FrameLines(s->format, s->w / 2, s->h / 2, {cycle[k]});
        f->pair_of[static_cast<size_t>(AmpIndex(cycle[k]))] = static_cast<Uint8>(k);
        f->ray_offsets[k].clear();
        f->vector_offsets[k].clear();
        if (lines.size() == f->grid.size() + 2) {
            f->ray_offsets[k] = offsets(lines[f->grid.size()]);
            f->vector_offsets[k] = offsets(lines[f->grid.size() + 1]);
        } else if (lines.size() != f->grid.size()) {
            *error = "a pair's frame is not the grid and its two lines";
            return false;
        }
    }
    return true;
}

template <int Bpp>
inline void StoreAt(Uint8 *p, Uint32 value)
{
    if constexpr (Bpp == 3) {
        p[0] = static_cast<Uint8>(value);
        p[1] = static_cast<Uint8>(value >> 8);
        p[2] = static_cast<Uint8>(value >> 16);
    } else {
        std::memcpy(p, &value, Bpp);  // little-endian: the low bytes first
    }
}

template <int Bpp>
void StoreAll(Uint8 *base, const std::vector<Uint32> &offsets, Uint32 value)
{
    for (Uint32 offset : offsets)
        StoreAt<Bpp>(base + offset, value);
}

// The frame's lines as direct stores of the same pixels, in the frame's order.
template <int Bpp>
void StoreLines(const Floor &f, Uint8 *base)
{
    for (int k = 0; k < f.n_history; ++k) {
        const bool newest = k + 1 == f.n_history;
        if (newest) {
            for (const auto &store : f.grid_stores)
                StoreAt<Bpp>(base + store.first, store.second);
        }
        const int color = newest ? 0 : TrailIndex(k);
        const int i = f.pair_of[static_cast<size_t>(AmpIndex(f.history[k]))];
        StoreAll<Bpp>(base, f.ray_offsets[i], f.ray_colors[color]);
        StoreAll<Bpp>(base, f.vector_offsets[i], f.vector_colors[color]);
    }
}

int AmpIndex(const SamplePair &pair)
{
    return static_cast<Uint16>(pair.second) / 325 * 202 + static_cast<Uint16>(pair.first) / 325;
}

// One pair's ray and sample vector from the origin (20, 220), by the drawing rules: amplitudes
// of 0 to 201 from the unsigned samples, the ray 201 pixels along the larger one.
void DrawPair(const Floor &f, const SamplePair &pair, int color)
{
    const Sint32 dx = static_cast<Uint16>(pair.second) / 325;
    const Sint32 dy = static_cast<Uint16>(pair.first) / 325;
    if (dx == 0 && dy == 0)
        return;
    const bool right = dx >= dy;
    const Sint32 rx = right ? 201 : (201 / dy) * dx;
    const Sint32 ry = right ? -((201 / dx) * dy) : -201;
    DrawLine(f.screen, 20, 220, rx, ry, f.ray_colors[color]);
    DrawLine(f.screen, 20, 220, dx, -dy, f.vector_colors[color]);
}

void FloorFrame(Floor *f)
{
    SDL_Surface *s = f->screen;
    SDL_LockSurface(s);
    std::memset(s->pixels, f->black, static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
    Uint8 *base = static_cast<Uint8 *>(s->pixels);
    if (!f->stores) {
        for (int k = 0; k + 1 < f->n_history; ++k)
            DrawPair(*f, f->history[k], TrailIndex(k));
        for (const PictureLine &line : f->grid)
            DrawLine(s, line.x, line.y, line.w, line.h, line.color);
        DrawPair(*f, f->history[f->n_history - 1], 0);
    } else if (s->format->BytesPerPixel == 1) {
        StoreLines<1>(*f, base);
    } else if (s->format->BytesPerPixel == 2) {
        StoreLines<2>(*f, base);
    } else if (s->format->BytesPerPixel == 3) {
        StoreLines<3>(*f, base);
    } else {
        StoreLines<4>(*f, base);
    }
    SDL_UnlockSurface(s);
    SDL_UpdateRect(s, 0, 0, 0, 0);
}

void Wake(Floor *f)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(f->wake_fd, &one, sizeof one);
}

void Sleep(Floor *f, int timeout_ms)
{
    pollfd fd{f->wake_fd, POLLIN, 0};
    poll(&fd, 1, timeout_ms);
    if ((fd.revents & POLLIN) != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(f->wake_fd, &count, sizeof count);
    }
}

int FloorWorker(void *)
{
    Floor *f = &floor_state;
    Sint64 next_frame = NowNs();
    while (!f->exit.load()) {
        if (f->fresh.load() != 0) {
            const Sint64 now = NowNs();
            if (now < next_frame) {
                Sleep(f, static_cast<int>((next_frame - now + 999999) / 1000000));
                continue;
            }
            SDL_mutexP(f->mutex);
            const SamplePair pair{f->buffer[0][0], f->buffer[1][0]};
            f->fresh.store(0);
            SDL_mutexV(f->mutex);
            if (f->n_history == kHistory) {
                std::copy(f->history + 1, f->history + kHistory, f->history);
                --f->n_history;
            }
            f->history[f->n_history++] = pair;
            FloorFrame(f);
            next_frame = now + kFramePeriodNs;
            continue;
        }
        f->asleep.store(true);
        if (f->fresh.load() != 0 || f->exit.load()) {
            f->asleep.store(false);
            continue;
        }
        Sleep(f, kSafetyMs);
        f->asleep.store(false);
    }
    return 0;
}

void FloorHandOff(const gint16 block[2][512])
{
    Floor *f = &floor_state;
    SDL_mutexP(f->mutex);
    std::memcpy(f->buffer, block, sizeof f->buffer);
    f->fresh.store(1);
    SDL_mutexV(f->mutex);
    if (f->asleep.load() && f->asleep.exchange(false))
        Wake(f);
}

std::vector<SDL_Color> plugin_palette;  // the plug-in's window's, for the floor's at 8 bits

bool StartFloor(bool stores, std::string *error)
{
    Floor *f = &floor_state;
    f->stores = stores;
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        *error = std::string("SDL_Init: ") + SDL_GetError();
        return false;
    }
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    f->screen = SDL_SetVideoMode(kWindowSize, kWindowSize, info->vfmt->BitsPerPixel, 0);
    if (f->screen == nullptr) {
        *error = std::string("SDL_SetVideoMode: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_WM_SetCaption("Vendrake Pairglass - vpgls", "");
    if (f->screen->format->palette != nullptr && !plugin_palette.empty())
        SDL_SetColors(f->screen, plugin_palette.data(), 0, static_cast<int>(plugin_palette.size()));
    if (!PrepareFloor(f, error)) {
        SDL_Quit();
        return false;
    }
    f->mutex = SDL_CreateMutex();
    f->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    f->fresh.store(0);
    f->exit.store(false);
    f->n_history = 0;
    f->worker = SDL_CreateThread(FloorWorker, nullptr);
    return true;
}

void StopFloor()
{
    Floor *f = &floor_state;
    f->exit.store(true);
    Wake(f);
    SDL_WaitThread(f->worker, nullptr);
    SDL_DestroyMutex(f->mutex);
    close(f->wake_fd);
    SDL_Quit();
}

// -- the two cases -------------------------------------------------------------------------------

// The floor's lines as direct stores of their pixels (the composition case's floor), or plotted
// by the plug-in's DrawLine: the second leaves out only what a frame does besides plotting.
enum class Side { kPlugin, kFloor, kFloorDrawLine };
constexpr Side kSides[] = {Side::kPlugin, Side::kFloor, Side::kFloorDrawLine};
const char *Name(Side side)
{
    return side == Side::kPlugin ? "plugin" : (side == Side::kFloor ? "floor" : "floor-drawline");
}

LoadedPlugin plugin;

// SDL_Init takes SIGINT and SIGTERM for a quit event that nothing here reads: given back, so
// that the benchmark can be stopped.
bool Started(bool ok)
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return ok;
}

bool Start(Side side, std::string *error)
{
    if (side != Side::kPlugin)
        return Started(StartFloor(side == Side::kFloor, error));
    if (!Started(StartPlugin("vpgls_bench_floor", &plugin))) {
        *error = "the plug-in did not start";
        return false;
    }
    plugin.vp->playback_start();
    return true;
}

void Stop(Side side)
{
    if (side != Side::kPlugin) {
        StopFloor();
        return;
    }
    plugin.vp->playback_stop();
    StopPlugin(&plugin);
}

void HandOff(Side side, int k)
{
    BeforeHandOff();
    if (side == Side::kPlugin)
        plugin.vp->render_pcm(blocks[k]);
    else
        FloorHandOff(blocks[k]);
    AfterHandOff();
}

// -- the picture check ---------------------------------------------------------------------------

struct WindowImage {
    int bits = 0;
    std::vector<Uint8> bytes;  // 240 rows of 240 pixels, as the X server holds them
};

Display *x_display = nullptr;

Window SdlWindow()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0)
        return 0;
    return info.info.x11.window;
}

bool ReadBack(WindowImage *out)
{
    XImage *image =
        XGetImage(x_display, SdlWindow(), 0, 0, kWindowSize, kWindowSize, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    out->bits = image->bits_per_pixel;
    const size_t row = static_cast<size_t>(kWindowSize * image->bits_per_pixel / 8);
    out->bytes.resize(row * kWindowSize);
    for (int y = 0; y < kWindowSize; ++y)
        std::memcpy(&out->bytes[row * static_cast<size_t>(y)],
                    image->data + static_cast<long>(y) * image->bytes_per_line, row);
    XDestroyImage(image);
    return true;
}

// Hands over the blocks one at a time, each once the frame of the one before is presented, and
// reads every frame back from the X server, then scribbles over the window's surface; a
// floor's window surface is also compared with the picture model's frame of the same history.
bool CheckedFrames(Side side, int frames, std::vector<WindowImage> *images, long *model_diffs,
                   std::string *error)
{
    if (!Start(side, error))
        return false;
    if (side == Side::kPlugin && SDL_GetVideoSurface()->format->palette != nullptr) {
        const SDL_Palette *p = SDL_GetVideoSurface()->format->palette;
        plugin_palette.assign(p->colors, p->colors + p->ncolors);
    }
    std::vector<SamplePair> history;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        const int k = (i * 7) % kCycle;
        const long before = worker_presents.load();
        HandOff(side, k);
        const Sint64 give_up = NowNs() + 5000000000;
        while (worker_presents.load() == before && NowNs() < give_up)
            usleep(200);
        if (worker_presents.load() == before) {
            *error = std::string(Name(side)) + ": no frame for block " + std::to_string(i);
            ok = false;
            break;
        }
        history.push_back(cycle[k]);
        if (history.size() > kHistory)
            history.erase(history.begin());
        WindowImage image;
        if (!ReadBack(&image)) {
            *error = "XGetImage failed";
            ok = false;
            break;
        }
        images->push_back(std::move(image));
        SDL_Surface *window = SDL_GetVideoSurface();
        if (side != Side::kPlugin) {
            std::string first;
            if (DiffPixels(ReadSurface(window), ExpectedFrame(window, history), &first) != 0)
                ++*model_diffs;
        }
        // Whatever the next frame leaves unstored shows in its read-back: the worker sleeps
        // until the next block, and nothing presents meanwhile.
        const auto black = static_cast<Uint8>(SDL_MapRGB(window->format, 0, 0, 0));
        std::memset(window->pixels, black ^ 0x5A,
                    static_cast<size_t>(window->pitch) * static_cast<size_t>(window->h));
    }
    Stop(side);
    return ok;
}

// -- the timed cases -----------------------------------------------------------------------------

struct Run {
    double cpu_us_per_frame = 0;
    double cpu_pct = 0;
    double fps = 0;
    double median_ms = 0;
    double p99_ms = 0;
    double compose_us = 0;
    double switches = 0;  // context switches of the whole process per frame
    long frames = 0;
    long blocks = 0;
};

long ProcessSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

Sint64 ProcessCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<Sint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

// The player's timer: one block every 1/rate seconds, at absolute times.
void Feed(Side side, int rate, double seconds, int *k)
{
    const Sint64 period = 1000000000 / rate;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long n = static_cast<long>(seconds * rate);
    for (long i = 0; i < n; ++i) {
        HandOff(side, *k);
        *k = (*k + 1) % kCycle;
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

bool Measure(Side side, int rate, double warm_up, double seconds, Run *run, std::string *error)
{
    if (!Start(side, error))
        return false;
    int k = 0;
    Feed(side, rate, warm_up, &k);
    StartCounting();
    const long switches0 = ProcessSwitches();
    const Sint64 cpu0 = ProcessCpuNs();
    const Sint64 t0 = NowNs();
    const long handed0 = latency.handoff_seq;
    Feed(side, rate, seconds, &k);
    const Sint64 cpu1 = ProcessCpuNs();
    const long switches1 = ProcessSwitches();
    const Sint64 t1 = NowNs();
    StopCounting();
    std::vector<double> ms;
    std::vector<double> compose;
    {
        std::lock_guard<std::mutex> lock(latency.mutex);
        run->frames = latency.presents;
        run->blocks = latency.handoff_seq - handed0;
        ms = latency.ms;
        compose = latency.compose_us;
    }
    Stop(side);
    if (side == Side::kPlugin && !NeverDisabled("vpgls_bench_floor")) {
        *error = "the plug-in asked to be disabled";
        return false;
    }
    const double wall = static_cast<double>(t1 - t0) / 1e9;
    run->cpu_pct = static_cast<double>(cpu1 - cpu0) / 1e7 / wall;
    run->cpu_us_per_frame =
        run->frames > 0 ? static_cast<double>(cpu1 - cpu0) / 1e3 / static_cast<double>(run->frames)
                        : 0;
    run->fps = static_cast<double>(run->frames) / wall;
    run->median_ms = Percentile(ms, 50);
    run->p99_ms = Percentile(ms, 99);
    run->compose_us = Percentile(compose, 50);
    run->switches = run->frames > 0 ? static_cast<double>(switches1 - switches0) /
                                          static_cast<double>(run->frames)
                                    : 0;
    return true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

std::string Span(const std::vector<double> &v, const char *fmt)
{
    char lo[32];
    char hi[32];
    std::snprintf(lo, sizeof lo, fmt, *std::min_element(v.begin(), v.end()));
    std::snprintf(hi, sizeof hi, fmt, *std::max_element(v.begin(), v.end()));
    return std::string(lo) + "–" + hi;
}

struct Options {
    int rounds = 5;
    double seconds = 5;
    double warm_up = 1;
    std::vector<int> rates{86, 1000};
    int check_frames = 100;
    std::string profile;  // plugin, floor or floor-drawline: one case alone, for a profiler
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rounds" && has_value) {
            o->rounds = std::atoi(argv[++i]);
        } else if (a == "--seconds" && has_value) {
            o->seconds = std::atof(argv[++i]);
        } else if (a == "--warm-up" && has_value) {
            o->warm_up = std::atof(argv[++i]);
        } else if (a == "--profile" && has_value) {
            o->profile = argv[++i];
        } else if (a == "--check-frames" && has_value) {
            o->check_frames = std::atoi(argv[++i]);
        } else if (a == "--rates" && has_value) {
            o->rates.clear();
            for (char *s = argv[++i]; *s != '\0';) {
                char *end;
                o->rates.push_back(static_cast<int>(std::strtol(s, &end, 10)));
                s = *end == ',' ? end + 1 : end;
            }
        } else {
            return false;
        }
    }
    return o->rounds > 0 && o->seconds > 0 && !o->rates.empty() &&
           (o->profile.empty() || o->profile == "plugin" || o->profile == "floor" ||
            o->profile == "floor-drawline");
}

}  // namespace

extern "C" int SDL_LockSurface(SDL_Surface *surface)
{
    static const auto real = Next<int (*)(SDL_Surface *)>("SDL_LockSurface");
    if (!tl_main && tl_lock_depth++ == 0)
        tl_locked_at = NowNs();
    return real(surface);
}

extern "C" void SDL_UnlockSurface(SDL_Surface *surface)
{
    static const auto real = Next<void (*)(SDL_Surface *)>("SDL_UnlockSurface");
    real(surface);
    if (!tl_main && tl_lock_depth > 0 && --tl_lock_depth == 0)
        OnWorkerComposed(tl_locked_at);
}

extern "C" void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    static const auto real =
        Next<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    real(screen, x, y, w, h);
    if (!tl_main)
        OnWorkerPresent();
}

int main(int argc, char **argv)
{
    tl_main = true;
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: vpgls_bench_floor [--rounds N] [--seconds S] [--warm-up S] "
                             "[--rates R,R] [--check-frames N] "
                             "[--profile plugin|floor|floor-drawline]\n");
        return 2;
    }
    x_display = XOpenDisplay(nullptr);
    if (x_display == nullptr) {
        std::fprintf(stderr, "vpgls_bench_floor: no X display\n");
        return 1;
    }
    MakeCycle();
    std::string error;
    if (!o.profile.empty()) {
        Side side = Side::kPlugin;
        for (Side each : kSides)
            side = o.profile == Name(each) ? each : side;
        Run run;
        if (!Measure(side, o.rates[0], o.warm_up, o.seconds, &run, &error)) {
            std::fprintf(stderr, "vpgls_bench_floor: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s alone, %d blocks/s: %.1f us CPU per frame, %.1f frames/s, composition "
                    "%.1f us, %.2f context switches per frame\n",
                    Name(side), o.rates[0], run.cpu_us_per_frame, run.fps, run.compose_us,
                    run.switches);
        return 0;
    }

    // The pictures: the same blocks, frame by frame, on every side.
    std::vector<WindowImage> images[3];
    long model_diffs[3] = {};
    for (int s = 0; s < 3; ++s) {
        if (!CheckedFrames(kSides[s], o.check_frames, &images[s], &model_diffs[s], &error)) {
            std::fprintf(stderr, "vpgls_bench_floor: %s\n", error.c_str());
            return 1;
        }
    }
    const int bits = images[0].empty() ? 0 : images[0][0].bits;
    bool pictures_ok = true;
    for (int s = 1; s < 3; ++s) {
        long same = 0;
        for (size_t i = 0; i < images[0].size() && i < images[s].size(); ++i)
            same += images[0][i].bytes == images[s][i].bytes ? 1 : 0;
        std::printf("pictures at %d bits per pixel: %ld of %d frames read back from the X server "
                    "identical, plug-in and %s; its window surface differs from the picture "
                    "model's frame in %ld\n",
                    bits, same, o.check_frames, Name(kSides[s]), model_diffs[s]);
        pictures_ok = pictures_ok && same == o.check_frames && model_diffs[s] == 0;
    }
    if (!pictures_ok) {
        std::fprintf(stderr, "vpgls_bench_floor: the floor does not draw the plug-in's pictures\n");
        return 1;
    }

    // Rounds: in each, every rate, the three sides in an order that moves on by one each time.
    std::vector<std::array<std::vector<Run>, 3>> cells(o.rates.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (size_t r = 0; r < o.rates.size(); ++r) {
            for (int n = 0; n < 3; ++n) {
                const int s = (n + round + static_cast<int>(r)) % 3;
                Run run;
                if (!Measure(kSides[s], o.rates[r], o.warm_up, o.seconds, &run, &error)) {
                    std::fprintf(stderr, "vpgls_bench_floor: %s\n", error.c_str());
                    return 1;
                }
                cells[r][static_cast<size_t>(s)].push_back(run);
                std::printf("round %d, %d blocks/s, %s: %.1f us CPU per frame (%.2f %% of a "
                            "core), %.1f frames/s, %ld blocks, latency median %.2f ms p99 %.2f "
                            "ms, composition %.1f us, %.2f context switches per frame\n",
                            round + 1, o.rates[r], Name(kSides[s]), run.cpu_us_per_frame,
                            run.cpu_pct, run.fps, run.blocks, run.median_ms, run.p99_ms,
                            run.compose_us, run.switches);
                std::fflush(stdout);
            }
        }
    }

    std::printf("\n%d bits per pixel; %d rounds of %g s per case (after %g s), medians (range); "
                "ratios: the median of the rounds' own (range)\n",
                bits, o.rounds, o.seconds, o.warm_up);
    std::printf("| blocks/s | | CPU us per frame | CPU %% of a core | frames/s | latency median "
                "ms | p99 ms | composition us | context switches per frame |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (size_t r = 0; r < o.rates.size(); ++r) {
        for (int s = 0; s < 3; ++s) {
            const std::vector<Run> &runs = cells[r][static_cast<size_t>(s)];
            const auto cell = [&](double Run::*f, const char *fmt) {
                std::vector<double> v;
                for (const Run &run : runs)
                    v.push_back(run.*f);
                char buf[64];
                std::snprintf(buf, sizeof buf, fmt, Median(v));
                return std::string(buf) + " (" + Span(v, fmt) + ")";
            };
            std::printf("| %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", o.rates[r],
                        Name(kSides[s]), cell(&Run::cpu_us_per_frame, "%.1f").c_str(),
                        cell(&Run::cpu_pct, "%.2f").c_str(), cell(&Run::fps, "%.1f").c_str(),
                        cell(&Run::median_ms, "%.2f").c_str(), cell(&Run::p99_ms, "%.2f").c_str(),
                        cell(&Run::compose_us, "%.1f").c_str(),
                        cell(&Run::switches, "%.2f").c_str());
        }
        for (int s = 1; s < 3; ++s) {
            const std::vector<Run> &plugin_runs = cells[r][0];
            const std::vector<Run> &floor_runs = cells[r][static_cast<size_t>(s)];
            const auto ratios = [&](double Run::*f) {
                std::vector<double> v;
                for (size_t i = 0; i < plugin_runs.size(); ++i)
                    v.push_back(plugin_runs[i].*f / floor_runs[i].*f);
                return v;
            };
            const std::vector<double> cpu = ratios(&Run::cpu_us_per_frame);
            const std::vector<double> p99 = ratios(&Run::p99_ms);
            const std::vector<double> compose = ratios(&Run::compose_us);
            std::printf("| %d | plug-in / %s | %.3fx (%s) | | | | %.2fx (%s) | %.2fx (%s) | |\n",
                        o.rates[r], Name(kSides[s]), Median(cpu), Span(cpu, "%.3f").c_str(),
                        Median(p99), Span(p99, "%.2f").c_str(), Median(compose),
                        Span(compose, "%.2f").c_str());
            if (kSides[s] == Side::kFloor) {
                std::printf("target: %d bits, %d blocks/s: the plug-in's CPU per frame at most "
                            "1.0x the floor's (median of the rounds' ratios): %s (%.3fx)\n",
                            bits, o.rates[r], Median(cpu) <= 1.0 ? "met" : "NOT met", Median(cpu));
            }
        }
    }
    XCloseDisplay(x_display);
    return 0;
}
