// SPDX-License-Identifier: GPL-2.0-or-later
// DrawLine against the picture model's line, on many pseudo-random lines at every depth: the
// plotter takes shortcuts (per-depth loops, whole-pixel major steps, carried minor positions)
// that must never change a pixel, also where lines leave the surface or cross zero.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture_model.h"
#include "raster.h"
#include "test_surfaces.h"

namespace {

using vpgls_test::MakeSurface;
using vpgls_test::ReadPixel;

constexpr int kSize = 64;

// The pixels of the picture model's line that fall on the surface.
std::vector<int> ModelLine(int x, int y, int w, int h)
{
    std::vector<int> covered(kSize * kSize, 0);
    for (const PicturePoint &p : LinePoints(PictureLine{x, y, w, h, 1})) {
        if (p.x >= 0 && p.x < kSize && p.y >= 0 && p.y < kSize)
            covered[static_cast<size_t>(p.y * kSize + p.x)] = 1;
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
