// SPDX-License-Identifier: GPL-2.0-or-later
// DrawLine per plotted pixel for the line shapes of a frame, at every depth, against direct
// stores of the same pixels at precomputed offsets.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench.h"
#include "raster.h"
#include "scene.h"

namespace {

// w and h are signed distances from the start point. Since y grows downwards on a surface, the
// -134 of shallow201 makes that ray rise.
struct Shape {
    const char *name;
    Sint32 x;
    Sint32 y;
    Sint32 w;
    Sint32 h;
};

// A grid line each way, and rays from the plot origin, right- and left-dominant.
constexpr Shape kShapes[] = {
    {"horizontal240", 0, 120, 240, 0},
    {"vertical240", 120, 0, 0, 240},
    {"shallow201", 20, 220, 201, -134},
    {"steep201", 20, 220, 134, -201},
};

// One shape at one depth, with a surface of its own. BM_DrawLine draws line, and BM_Stores writes
// the list that was made from that same line.
struct LineCase {
    SDL_Surface *surface = nullptr;
    Line line{};
    std::vector<Store> stores;
};

// Filled with the depths in the outer loop and the shapes in the inner one. RegisterLineBenchmarks
// counts on this order.
std::vector<std::unique_ptr<LineCase>> cases;

void SetCounters(benchmark::State &state, const LineCase &lc)
{
    const double pixels = static_cast<double>(lc.stores.size());
    state.counters["pixels"] = pixels;
    // The rate multiplies the pixels by the iterations and divides by the time, and kInvert turns
    // it over into seconds per pixel. For 240 pixels, 1000 iterations and 0.24 ms, that is 0.00024
    // / 240000, or 1 ns.
    state.counters["s_per_px"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DrawLine(benchmark::State &state, LineCase *lc)
{
    SDL_Surface *s = lc->surface;
    // A local copy whose address is not given away can stay in registers, where ClobberMemory does
    // not force a reload for each draw.
    const Line l = lc->line;
    // Locked once around the whole loop, as in BM_Stores, so neither figure includes the cost of
    // locking.
    SDL_LockSurface(s);
    for (auto _ : state) {
        DrawLine(s, l.x, l.y, l.w, l.h, l.color);
        benchmark::ClobberMemory();
    }
    SDL_UnlockSurface(s);
    SetCounters(state, *lc);
}

template <int Bpp>
void BM_Stores(benchmark::State &state, LineCase *lc)
{
    Uint8 *base = static_cast<Uint8 *>(lc->surface->pixels);
    const Store *stores = lc->stores.data();
    const std::size_t count = lc->stores.size();
    SDL_LockSurface(lc->surface);
    for (auto _ : state) {
        ApplyStores<Bpp>(base, stores, count);
        benchmark::ClobberMemory();
    }
    SDL_UnlockSurface(lc->surface);
    SetCounters(state, *lc);
}

}  // namespace

bool SetUpLineBenchmarks(std::string *error)
{
    for (int bits : kDepths) {
        for (const Shape &shape : kShapes) {
            auto lc = std::make_unique<LineCase>();
            lc->surface = MakeSurface(bits);
            if (lc->surface == nullptr) {
                *error = "cannot make a line surface";
                return false;
            }
            lc->line = {shape.x, shape.y, shape.w, shape.h,
                        SDL_MapRGB(lc->surface->format, 255, 255, 0)};
            AppendLineStores(lc->surface, lc->line, &lc->stores);
            // Both benchmarks must cover the same number of pixels, or the time per pixel could
            // not be compared. A list that is shorter or longer than the line's full count stops
            // the set-up.
            if (static_cast<Sint32>(lc->stores.size()) != LinePixelCount(lc->line)) {
                *error = std::string("the line ") + shape.name + " leaves the surface";
                return false;
            }
            cases.push_back(std::move(lc));
        }
    }
    return true;
}

// Must follow a successful SetUpLineBenchmarks, because n steps through cases without a bounds
// check. With four shapes, the first shape of the second depth is at index 4.
void RegisterLineBenchmarks()
{
    std::size_t n = 0;
    for (int bits : kDepths) {
        for (const Shape &shape : kShapes) {
            LineCase *lc = cases[n++].get();
            const std::string tail = std::string("/") + shape.name + "/" + std::to_string(bits);
            WithMin(benchmark::RegisterBenchmark(("Line/plugin" + tail).c_str(), BM_DrawLine, lc));
            const std::string stores = "Line/stores" + tail;
            switch (bits) {
            case 8: WithMin(benchmark::RegisterBenchmark(stores.c_str(), BM_Stores<1>, lc)); break;
            case 16: WithMin(benchmark::RegisterBenchmark(stores.c_str(), BM_Stores<2>, lc)); break;
            case 24: WithMin(benchmark::RegisterBenchmark(stores.c_str(), BM_Stores<3>, lc)); break;
            default: WithMin(benchmark::RegisterBenchmark(stores.c_str(), BM_Stores<4>, lc)); break;
            }
        }
    }
}

void TearDownLineBenchmarks()
{
    // LineCase has no destructor that frees its surface, so this comes before the clear, and only
    // once no benchmark will run again.
    for (auto &lc : cases)
        SDL_FreeSurface(lc->surface);
    cases.clear();
}
