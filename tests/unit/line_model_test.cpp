// SPDX-License-Identifier: GPL-2.0-or-later
// The picture model's line: its positions in order, unclipped, for the worked lines of the line
// rule; how a painted picture keeps a line's pixels inside its bounds and stores a value's low
// bytes; and DrawLine against the model on many pseudo-random lines at every depth: the plotter
// takes shortcuts (per-depth loops, whole-pixel major steps, carried minor positions) that must
// never change a pixel, also where lines leave the surface or cross zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "picture_model.h"
#include "raster.h"
#include "test_surfaces.h"

namespace {

using vpgls_test::MakeSurface;
using vpgls_test::ReadPixel;

using Points = std::vector<std::pair<int, int>>;

Points Positions(int x, int y, int w, int h)
{
    Points out;
    for (const PicturePoint &p : LinePoints(PictureLine{x, y, w, h, 1}))
        out.emplace_back(p.x, p.y);
    return out;
}

Points Run(int x0, int x1, int y)
{
    Points out;
    for (int x = x0; x <= x1; ++x)
        out.emplace_back(x, y);
    return out;
}

struct WorkedLine {
    const char *what;
    int x, y, w, h;
    Points positions;  // in plotting order, before any clipping
};

// clang-format off
const WorkedLine kWorkedLines[] = {
    {"zero displacement: nothing, not even the start", 95, 98, 0, 0, {}},
    {"one step right: the start alone", 95, 98, 1, 0, {{95, 98}}},
    {"one step up: the start alone", 95, 98, 0, -1, {{95, 98}}},
    {"one step down-right: the start alone", 95, 98, 1, 1, {{95, 98}}},
    {"one step down-left: the start alone", 95, 98, -1, 1, {{95, 98}}},
    {"shallow: the end point (100, 100) left out", 95, 98, 5, 2,
     {{95, 98}, {96, 98}, {97, 98}, {98, 99}, {99, 99}}},
    {"the same line backwards is not the same pixels reversed", 100, 100, -5, -2,
     {{100, 100}, {99, 99}, {98, 99}, {97, 98}, {96, 98}}},
    {"steep: the minor axis truncated", 0, 0, 3, 7,
     {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}},
    {"-0.25, -0.5, -0.75 truncate to row 0; the fourth at column -1", 2, 0, -4, -1,
     {{2, 0}, {1, 0}, {0, 0}, {-1, 0}}},
    {"toward zero, not down: -0.333 and -0.666 stay on row 0", 0, 0, 3, -1,
     {{0, 0}, {1, 0}, {2, 0}}},
    {"past the right edge of a 240-wide window: columns 230 to 249", 230, 10, 20, 0,
     Run(230, 249, 10)},
    {"1000 / 2000 truncates to 0: all 2000 on row 0", 0, 0, 2000, 1, Run(0, 1999, 0)},
    {"the window's width from column 0: columns 0 to 239", 0, 7, 240, 0, Run(0, 239, 7)},
};
// clang-format on

class LineModelWorked : public testing::TestWithParam<WorkedLine> {};

TEST_P(LineModelWorked, PositionsInOrderUnclipped)
{
    const WorkedLine &c = GetParam();
    EXPECT_EQ(Positions(c.x, c.y, c.w, c.h), c.positions) << c.what;
}

INSTANTIATE_TEST_SUITE_P(LineModel, LineModelWorked, testing::ValuesIn(kWorkedLines),
                         [](const testing::TestParamInfo<WorkedLine> &p) {
                             using vpgls_test::NumberName;
                             return "From" + NumberName(p.param.x) + "x" + NumberName(p.param.y) +
                                    "By" + NumberName(p.param.w) + "x" + NumberName(p.param.h);
                         });

// Every line, whatever its direction: max(|w|, |h|) positions, the first the start point, the
// longer axis a whole pixel further at each, so the end point is never among them.
TEST(LineModel, OnePositionPerPixelOfTheLongerAxisAndNeverTheEndPoint)
{
    std::mt19937 random(7031);
    std::uniform_int_distribution<int> coordinate(-300, 300);
    for (int n = 0; n < 5000; ++n) {
        const int x = coordinate(random), y = coordinate(random);
        const int w = coordinate(random), h = n % 5 == 0 ? 0 : coordinate(random);
        SCOPED_TRACE(testing::Message()
                     << "(" << x << ", " << y << ") + (" << w << ", " << h << ")");
        const Points p = Positions(x, y, w, h);
        const int steps = std::max(std::abs(w), std::abs(h));
        ASSERT_EQ(p.size(), static_cast<size_t>(steps));
        if (steps == 0)
            continue;
        ASSERT_EQ(p.front(), std::make_pair(x, y));
        const bool across = std::abs(w) >= std::abs(h);
        const int sign = (across ? w : h) > 0 ? 1 : -1;
        for (int i = 0; i < steps; ++i) {
            const auto at = p[static_cast<size_t>(i)];
            ASSERT_EQ(across ? at.first : at.second, (across ? x : y) + sign * i) << "step " << i;
            ASSERT_NE(at, std::make_pair(x + w, y + h)) << "step " << i;
        }
    }
}

// Painting keeps only the positions with 0 <= x < w and 0 <= y < h, and carries on past the
// ones it leaves out.
TEST(LineModel, PaintedLinesKeepOnlyPixelsInsideThePicture)
{
    auto s = MakeSurface(32, 240, 200);
    ASSERT_NE(s, nullptr);
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    struct Probe {
        int x, y;
        bool stored;
    };
    const Probe probes[] = {{240, 5, false}, {5, 200, false},  {-1, 5, false},
                            {5, -1, false},  {239, 199, true}, {0, 0, true}};
    for (const Probe &p : probes) {
        SCOPED_TRACE(testing::Message() << "one pixel at (" << p.x << ", " << p.y << ")");
        const Picture pic = PaintLines(s->format, 240, 200, {{p.x, p.y, 1, 0, 0x123456}});
        long lit = 0;
        for (Uint32 v : pic.pixels)
            lit += v != black;
        EXPECT_EQ(lit, p.stored ? 1 : 0);
        if (p.stored) {
            EXPECT_EQ(pic.at(p.x, p.y), 0x123456u);
        }
    }
    // From (-5, 60) across and out at the right: columns 0 to 239 lit, nothing else.
    const Picture through = PaintLines(s->format, 240, 200, {{-5, 60, 260, 0, 0x123456}});
    for (int x = 0; x < 240; ++x)
        ASSERT_EQ(through.at(x, 60), 0x123456u) << "column " << x;
}

// As many low bytes of the value as the depth has: 0x11, 0x2211, 0x332211, 0x44332211.
TEST(LineModel, PaintedValuesKeepTheLowBytesOfTheDepth)
{
    struct Depth {
        int bits;
        Uint32 stored;
    };
    for (const Depth d :
         {Depth{8, 0x11}, Depth{16, 0x2211}, Depth{24, 0x332211}, Depth{32, 0x44332211}}) {
        auto s = MakeSurface(d.bits, 4, 4);
        ASSERT_NE(s, nullptr);
        const Picture pic = PaintLines(s->format, 4, 4, {{1, 2, 1, 0, 0x44332211}});
        EXPECT_EQ(pic.bytes_per_pixel, d.bits / 8);
        EXPECT_EQ(pic.at(1, 2), d.stored) << d.bits << " bits";
    }
}

// The pixels of the picture model's line that fall on the surface.
constexpr int kSize = 64;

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
