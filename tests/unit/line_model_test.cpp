// SPDX-License-Identifier: GPL-2.0-or-later
// DrawLine against a plain model of its rule, on many pseudo-random lines at every depth: the
// plotter takes shortcuts (per-depth loops, whole-pixel major steps, carried minor positions)
// that must never change a pixel, also where lines leave the surface or cross zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "raster.h"
#include "test_surfaces.h"

namespace {

using vpgls_test::MakeSurface;
using vpgls_test::ReadPixel;

constexpr int kSize = 64;

// The rule itself: m positions in thousandths, each truncated toward zero, skipped off-surface.
std::vector<int> ModelLine(int x, int y, int w, int h)
{
    std::vector<int> covered(kSize * kSize, 0);
    if (w == 0 && h == 0)
        return covered;
    const long m = std::max(std::labs(w), std::labs(h));
    const long dx = (static_cast<long>(w) * 1000) / m;
    const long dy = (static_cast<long>(h) * 1000) / m;
    for (long i = 0; i < m; ++i) {
        const long px = (x * 1000L + i * dx) / 1000;
        const long py = (y * 1000L + i * dy) / 1000;
        if (px >= 0 && px < kSize && py >= 0 && py < kSize)
            covered[static_cast<size_t>(py * kSize + px)] = 1;
    }
    return covered;
}

TEST(LineModel, RandomLinesMatchTheRuleAtEveryDepth)
{
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> start(-40, kSize + 40);
    std::uniform_int_distribution<int> extent(-150, 150);
    for (int bits : {8, 16, 24, 32}) {
        auto surface = MakeSurface(bits, kSize, kSize);
        ASSERT_NE(surface, nullptr);
        for (int n = 0; n < 3000; ++n) {
            const int x = start(random), y = start(random);
            const int w = extent(random), h = n % 7 == 0 ? 0 : extent(random);
            std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch * kSize));
            DrawLine(surface.get(), x, y, w, h, 1);
            const std::vector<int> want = ModelLine(x, y, w, h);
            for (int py = 0; py < kSize; ++py) {
                for (int px = 0; px < kSize; ++px) {
                    ASSERT_EQ(ReadPixel(surface.get(), px, py) != 0,
                              want[static_cast<size_t>(py * kSize + px)] != 0)
                        << bits << " bits, line (" << x << ", " << y << ") + (" << w << ", " << h
                        << ") at pixel (" << px << ", " << py << ")";
                }
            }
        }
    }
}

}  // namespace
