// SPDX-License-Identifier: GPL-2.0-or-later
// Frame composition at 8, 16, 24 and 32 bits against its limit (a memset to black plus the
// frame's own pixel stores), against the same lines drawn by SDL_gfx after the same memset, and
// against the fill alone, SDL_FillRect's and memset's.
#include <SDL_gfxPrimitives.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench.h"
#include "scene.h"

namespace {

// One SDL_gfx call: inclusive end points and an RGBA colour.
struct GfxLine {
    // Settled once in GfxLines, so the timed loop in GfxFrame only dispatches on it and never
    // compares coordinates.
    enum Kind { kHorizontal, kVertical, kSlanted } kind;
    Sint16 x1;
    Sint16 y1;
    Sint16 x2;
    Sint16 y2;
    Uint32 rgba;
};

// Everything one depth needs, prepared before timing starts. All frame functions draw on the same
// scene.surface, so each frame overwrites the last one.
struct DepthCase {
    int bits = 0;
    FrameScene scene;
    std::vector<GfxLine> gfx_lines;
    long gfx_pixels_differing = 0;
};

// Registered benchmarks keep raw DepthCase pointers. Holding each case through a unique_ptr keeps
// its address fixed while the vector grows, and the cases must outlive the benchmark run.
std::vector<std::unique_ptr<DepthCase>> cases;

std::vector<GfxLine> GfxLines(const FrameScene &scene)
{
    std::vector<GfxLine> out;
    for (const Line &line : scene.lines) {
        // Inclusive end points cannot express an empty line: even equal ends would draw one pixel.
        // Such lines are therefore dropped.
        if (LinePixelCount(line) == 0)
            continue;
        Sint32 x2;
        Sint32 y2;
        LineLastPixel(line, &x2, &y2);
        Uint8 r;
        Uint8 g;
        Uint8 b;
        // The scene holds colours as pixel values of its surface, while SDL_gfx takes RGBA, so
        // each one is converted back through the surface's format.
        SDL_GetRGB(line.color, scene.surface->format, &r, &g, &b);
        GfxLine gl;
        // A line of a single pixel has both coordinates equal and counts as horizontal, because y
        // is tested first.
        gl.kind = y2 == line.y ? GfxLine::kHorizontal
                               : (x2 == line.x ? GfxLine::kVertical : GfxLine::kSlanted);
        gl.x1 = static_cast<Sint16>(line.x);
        gl.y1 = static_cast<Sint16>(line.y);
        gl.x2 = static_cast<Sint16>(x2);
        gl.y2 = static_cast<Sint16>(y2);
        // Red goes in the top byte and an opaque alpha in the lowest: r=255, g=128, b=0 gives
        // 0xFF8000FF. A lower alpha would make SDL_gfx blend with the background instead of
        // storing the colour.
        gl.rgba = static_cast<Uint32>(r) << 24 | static_cast<Uint32>(g) << 16 |
                  static_cast<Uint32>(b) << 8 | 0xFFu;
        out.push_back(gl);
    }
    return out;
}

inline void ClearFrame(SDL_Surface *s, const SDL_Rect &screen)
{
    // SDL_FillRect writes the clipped rectangle back through its pointer, so it gets a copy and
    // the scene's own stays as it was.
    SDL_Rect rect = screen;
    SDL_FillRect(s, &rect, SDL_MapRGB(s->format, 0, 0, 0));
}

// The least a fill can do: one memset of the surface's rows, black being one byte repeated at
// every depth here (BuildFrameScene checks it).
inline void MemsetFrame(SDL_Surface *s)
{
    // Using pitch rather than the visible width also clears any padding at the row ends, which
    // lets one call cover all rows. The surface must be locked by the caller while its pixels are
    // written.
    std::memset(s->pixels, static_cast<int>(SDL_MapRGB(s->format, 0, 0, 0) & 0xFF),
                static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h));
}

void GfxFrame(DepthCase &dc)
{
    SDL_Surface *s = dc.scene.surface;
    SDL_LockSurface(s);
    MemsetFrame(s);
    for (const GfxLine &gl : dc.gfx_lines) {
        switch (gl.kind) {
        // The argument orders differ: hlineColor takes both x values and then y, vlineColor takes
        // x and then both y values.
        case GfxLine::kHorizontal: hlineColor(s, gl.x1, gl.x2, gl.y1, gl.rgba); break;
        case GfxLine::kVertical: vlineColor(s, gl.x1, gl.y1, gl.y2, gl.rgba); break;
        case GfxLine::kSlanted: lineColor(s, gl.x1, gl.y1, gl.x2, gl.y2, gl.rgba); break;
        }
    }
    SDL_UnlockSurface(s);
}

// Bpp is bytes per pixel, not bits, and must match the surface. It is a template argument, so
// callers pick the instantiation from the case's depth.
template <int Bpp>
void LimitFrame(DepthCase &dc)
{
    FrameScene &sc = dc.scene;
    SDL_Surface *s = sc.surface;
    SDL_LockSurface(s);
    MemsetFrame(s);
    ApplyStores<Bpp>(static_cast<Uint8 *>(s->pixels), sc.stores.data(), sc.stores.size());
    SDL_UnlockSurface(s);
}

void FillFrame(DepthCase &dc)
{
    SDL_LockSurface(dc.scene.surface);
    ClearFrame(dc.scene.surface, dc.scene.rect);
    SDL_UnlockSurface(dc.scene.surface);
}

void MemsetFillFrame(DepthCase &dc)
{
    SDL_LockSurface(dc.scene.surface);
    MemsetFrame(dc.scene.surface);
    SDL_UnlockSurface(dc.scene.surface);
}

void PluginFrame(DepthCase &dc)
{
    const FrameScene &sc = dc.scene;
    ComposeFrame(sc.surface, sc.rect, *sc.graph, sc.colors, sc.colors1, sc.fixed, sc.half_w,
                 sc.half_h);
}

// Both figures describe one frame and do not grow with the iterations. The two fill benchmarks
// leave them out, as they draw no lines.
void SetCounters(benchmark::State &state, const DepthCase &dc)
{
    state.counters["stores"] = static_cast<double>(dc.scene.stores.size());
    state.counters["lines"] = static_cast<double>(dc.scene.lines.size());
}

void BM_Plugin(benchmark::State &state, DepthCase *dc)
{
    for (auto _ : state) {
        PluginFrame(*dc);
        // Makes the compiler treat the pixels as read after every frame; otherwise it could drop
        // writes that the next identical frame overwrites.
        benchmark::ClobberMemory();
    }
    SetCounters(state, *dc);
}

template <int Bpp>
void BM_Limit(benchmark::State &state, DepthCase *dc)
{
    for (auto _ : state) {
        LimitFrame<Bpp>(*dc);
        benchmark::ClobberMemory();
    }
    SetCounters(state, *dc);
}

void BM_Gfx(benchmark::State &state, DepthCase *dc)
{
    for (auto _ : state) {
        GfxFrame(*dc);
        benchmark::ClobberMemory();
    }
    SetCounters(state, *dc);
    // Computed during set-up, so the comparison costs nothing in the timed loop.
    state.counters["px_differing"] = static_cast<double>(dc->gfx_pixels_differing);
}

void BM_Fill(benchmark::State &state, DepthCase *dc)
{
    for (auto _ : state) {
        FillFrame(*dc);
        benchmark::ClobberMemory();
    }
}

void BM_Memset(benchmark::State &state, DepthCase *dc)
{
    for (auto _ : state) {
        MemsetFillFrame(*dc);
        benchmark::ClobberMemory();
    }
}

using FrameFn = void (*)(DepthCase &);

// Turns a run-time depth into the matching instantiation, bits to bytes; any depth not listed gets
// the four-byte one.
FrameFn LimitFor(int bits)
{
    switch (bits) {
    case 8: return LimitFrame<1>;
    case 16: return LimitFrame<2>;
    case 24: return LimitFrame<3>;
    default: return LimitFrame<4>;
    }
}

// Counts a pixel once however many of its bytes differ. Only whole pixels are compared: with bpp 3
// and 10 bytes, i takes 0, 3 and 6, and the last byte is ignored. The buffer b must be at least as
// long as a.
long CountDifferingPixels(const std::vector<Uint8> &a, const std::vector<Uint8> &b, int bpp)
{
    long n = 0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(bpp) <= a.size();
         i += static_cast<std::size_t>(bpp))
        n += std::memcmp(&a[i], &b[i], static_cast<std::size_t>(bpp)) != 0 ? 1 : 0;
    return n;
}

// Runs the frames outside the benchmark library, for instruction counts under callgrind
// (--toggle-collect='*ProfiledFrames*').
__attribute__((noinline)) void ProfiledFrames(FrameFn frame, DepthCase *dc, int count)
{
    for (int i = 0; i < count; ++i) {
        frame(*dc);
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Must succeed before benchmarks are registered or profiled, since both work from the cases built
// here. On failure the depths already finished stay in the list, where TearDownFrameBenchmarks
// still frees them.
bool SetUpFrameBenchmarks(std::string *error)
{
    for (int bits : kDepths) {
        auto dc = std::make_unique<DepthCase>();
        dc->bits = bits;
        if (!BuildFrameScene(bits, &dc->scene, error))
            return false;
        dc->gfx_lines = GfxLines(dc->scene);
        PluginFrame(*dc);
        // Both frames go to the same surface, so the first has to be copied out before GfxFrame
        // clears it.
        const std::vector<Uint8> ours = ReadPixels(dc->scene.surface);
        GfxFrame(*dc);
        dc->gfx_pixels_differing = CountDifferingPixels(ours, ReadPixels(dc->scene.surface),
                                                        dc->scene.surface->format->BytesPerPixel);
        cases.push_back(std::move(dc));
    }
    return true;
}

void RegisterFrameBenchmarks()
{
    for (auto &owned : cases) {
        DepthCase *dc = owned.get();
        const std::string depth = "/" + std::to_string(dc->bits);
        WithMin(benchmark::RegisterBenchmark(("Frame/plugin" + depth).c_str(), BM_Plugin, dc));
        // The template argument has to be a compile-time constant, hence one branch per depth. The
        // resulting names look like Frame/limit/16.
        switch (dc->bits) {
        case 8:
            WithMin(benchmark::RegisterBenchmark(("Frame/limit" + depth).c_str(), BM_Limit<1>, dc));
            break;
        case 16:
            WithMin(benchmark::RegisterBenchmark(("Frame/limit" + depth).c_str(), BM_Limit<2>, dc));
            break;
        case 24:
            WithMin(benchmark::RegisterBenchmark(("Frame/limit" + depth).c_str(), BM_Limit<3>, dc));
            break;
        default:
            WithMin(benchmark::RegisterBenchmark(("Frame/limit" + depth).c_str(), BM_Limit<4>, dc));
            break;
        }
        WithMin(benchmark::RegisterBenchmark(("Frame/sdlgfx" + depth).c_str(), BM_Gfx, dc));
        WithMin(benchmark::RegisterBenchmark(("Frame/fill" + depth).c_str(), BM_Fill, dc));
        WithMin(benchmark::RegisterBenchmark(("Frame/memset" + depth).c_str(), BM_Memset, dc));
    }
}

// Returns 0 once the frames have run, or 2 after printing the accepted values, which suits a
// process exit status.
int ProfileFrames(const std::string &which, int bits, int count)
{
    for (auto &owned : cases) {
        DepthCase *dc = owned.get();
        if (dc->bits != bits)
            continue;
        FrameFn frame = nullptr;
        if (which == "plugin")
            frame = PluginFrame;
        else if (which == "limit")
            frame = LimitFor(bits);
        else if (which == "fill")
            frame = FillFrame;
        else if (which == "memset")
            frame = MemsetFillFrame;
        else if (which == "sdlgfx")
            frame = GfxFrame;
        // An unknown frame name leaves the loop and ends in the same message as a depth without a
        // case.
        if (frame == nullptr)
            break;
        // Only this call matches the callgrind toggle, which keeps scene building and the set-up
        // frames out of the counts. It has to stay a separate, non-inlined function for the name
        // pattern to find it.
        ProfiledFrames(frame, dc, count);
        std::printf("profiled %d frames: %s at %d bits, %zu stores each\n", count, which.c_str(),
                    bits, dc->scene.stores.size());
        return 0;
    }
    std::fprintf(
        stderr,
        "unknown profile case %s at %d bits (plugin, limit, sdlgfx, fill or memset; 8, 16, 24 or "
        "32)\n",
        which.c_str(), bits);
    return 2;
}

// Call this only after the last benchmark has run: the registered ones still point at these cases.
// Each scene is released explicitly before its case is destroyed.
void TearDownFrameBenchmarks()
{
    for (auto &dc : cases)
        FreeFrameScene(&dc->scene);
    cases.clear();
}
