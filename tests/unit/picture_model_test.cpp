// SPDX-License-Identifier: GPL-2.0-or-later
// The picture model on its own, against the drawing rules' own figures and worked cases: the
// colour tables, the trail's colour per entry, the rays and vectors, the frame's order and
// layering, the empty grid, the logo's place, and the picture comparison.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <string>
#include <vector>

#include "picture_model.h"
#include "test_surfaces.h"

namespace {

using vpgls_test::MakeSurface;
using vpgls_test::SurfacePtr;

constexpr int kSize = 240;
constexpr int kGridLines = 24;  // 12 vertical and 12 horizontal
constexpr int kAxes = 2;

SurfacePtr Window32(int w = kSize, int h = kSize)
{
    return MakeSurface(32, w, h);
}

Uint32 Rgb(SDL_Surface *s, Uint8 r, Uint8 g, Uint8 b)
{
    return SDL_MapRGB(s->format, r, g, b);
}

SamplePair Amplitudes(int left, int right)
{
    return {SampleForAmplitude(left), SampleForAmplitude(right)};
}

std::vector<int> Geometry(const PictureLine &l)
{
    return {l.x, l.y, l.w, l.h};
}

// ---- Colour tables ----

TEST(PictureModel, ColourTablesAtTheirTellingRows)
{
    const struct {
        int index, brightness;
    } rows[] = {{0, 255}, {1, 249}, {19, 141}, {20, 135}, {37, 33}, {38, 27}, {39, 21}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index);
        const SDL_Color v = VectorColour(row.index), r = RayColour(row.index);
        EXPECT_EQ(std::vector<int>({v.r, v.g, v.b}),
                  std::vector<int>({row.brightness, row.brightness, 0}));
        EXPECT_EQ(std::vector<int>({r.r, r.g, r.b}), std::vector<int>({0, row.brightness, 0}));
    }
}

// The building steps (float steps, 16-bit truncation, low byte) give 255 - 6i at every index:
// the two statements of the tables agree.
TEST(PictureModel, ColourTablesFallBySixAtEveryIndex)
{
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        const int v = 255 - 6 * i;
        EXPECT_EQ(VectorColour(i).r, v);
        EXPECT_EQ(VectorColour(i).g, v);
        EXPECT_EQ(VectorColour(i).b, 0);
        EXPECT_EQ(RayColour(i).r, 0);
        EXPECT_EQ(RayColour(i).g, v);
        EXPECT_EQ(RayColour(i).b, 0);
    }
}

// ---- The trail's colour per entry ----

// A full trail: the 20 oldest 39, 37, ... 1, the 19 after them 0; the counter's statement of
// the rule (up by 2 while 40 - counter > 0, then by 1) gives the same.
TEST(PictureModel, TrailIndexFallsByTwoFromThirtyNineThenStaysAtZero)
{
    std::vector<int> want;
    for (int i = 39; i >= 1; i -= 2)
        want.push_back(i);
    want.resize(39, 0);
    std::vector<int> got, counted;
    int counter = 0;
    for (int k = 0; k < 39; ++k) {
        got.push_back(TrailIndex(k));
        if (40 - counter > 0) {
            counted.push_back(39 - counter);
            counter += 2;
        } else {
            counted.push_back(0);
            counter += 1;
        }
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(counted, want);
}

// The colours a frame gives each entry, read off its lines: every entry visible, so each pair
// of lines before the grid is one older entry, and the pair after it the newest.
TEST(PictureModel, FrameColoursEachEntryByItsAge)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    struct Case {
        int entries;
        std::vector<int> older;  // indices, oldest first
    };
    std::vector<int> full;
    for (int k = 0; k < 39; ++k)
        full.push_back(k < 20 ? 39 - 2 * k : 0);
    const Case cases[] = {{1, {}}, {2, {39}}, {3, {39, 37}}, {21, {}}, {40, full}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries");
        std::vector<SamplePair> history;
        for (int k = 0; k < c.entries; ++k)
            history.push_back(Amplitudes(10 + k, 50 + k));
        const std::vector<PictureLine> lines = FrameLines(s->format, 120, 120, history);
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 * c.entries + kGridLines + kAxes));
        std::vector<int> want = c.older;
        if (c.entries == 21) {  // the 20 oldest odd, the 21st entry the newest
            for (int i = 39; i >= 1; i -= 2)
                want.push_back(i);
        }
        for (size_t k = 0; k + 1 < static_cast<size_t>(c.entries); ++k) {
            const SDL_Color v = VectorColour(want[k]), r = RayColour(want[k]);
            EXPECT_EQ(lines[2 * k].color, Rgb(s.get(), r.r, r.g, r.b)) << "ray of entry " << k;
            EXPECT_EQ(lines[2 * k + 1].color, Rgb(s.get(), v.r, v.g, v.b))
                << "vector of entry " << k;
        }
        EXPECT_EQ(lines[lines.size() - 2].color, Rgb(s.get(), 0, 255, 0)) << "newest ray";
        EXPECT_EQ(lines.back().color, Rgb(s.get(), 255, 255, 0)) << "newest vector";
    }
}

// Silent entries draw nothing but still count: the k-th entry walked has index 39 - 2k.
TEST(PictureModel, SilentEntriesDrawNothingButKeepTheirPlaceInTheTrail)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const SamplePair silent{324, 200};  // both below 325
    const std::vector<PictureLine> lines =
        FrameLines(s->format, 120, 120, {silent, silent, Amplitudes(37, 150), silent, silent});
    ASSERT_EQ(lines.size(), static_cast<size_t>(2 + kGridLines + kAxes));
    const SDL_Color r = RayColour(35), v = VectorColour(35);
    EXPECT_EQ(Geometry(lines[0]), std::vector<int>({20, 220, 201, -37}));
    EXPECT_EQ(lines[0].color, Rgb(s.get(), r.r, r.g, r.b));
    EXPECT_EQ(Geometry(lines[1]), std::vector<int>({20, 220, 150, -37}));
    EXPECT_EQ(lines[1].color, Rgb(s.get(), v.r, v.g, v.b));
}

// ---- One entry: amplitudes, ray and vector ----

struct AmplitudeCase {
    const char *what;
    int left, right;   // signed samples
    int ray_w, ray_h;  // extents; both 0 when nothing is drawn
    int vec_w, vec_h;
};

// clang-format off
const AmplitudeCase kAmplitudeCases[] = {
    {"both 0: nothing", 0, 0, 0, 0, 0, 0},
    {"both below 325: nothing", 324, 200, 0, 0, 0, 0},
    {"-1 is 65535: 201, right only", 0, -1, 201, 0, 201, 0},
    {"-325 gives 200, left only", -325, 0, 0, -201, 0, -200},
    {"32767 and -32768 both 100; equal goes right-dominant", 32767, -32768, 201, -200, 100, -100},
    {"both 150: 201 / 150 is 1", 150 * 325, 150 * 325 - 65536, 201, -150, 150, -150},
    {"right 150, left 100", 100 * 325, 150 * 325 - 65536, 201, -100, 150, -100},
    {"left 150, right 100", 150 * 325 - 65536, 100 * 325, 100, -201, 100, -150},
    {"both 201: ray and vector the same", -1, -1, 201, -201, 201, -201},
    {"right 1 alone: vector the origin pixel", 0, 325, 201, 0, 1, 0},
    {"left 1 alone", 325, 0, 0, -201, 0, -1},
    {"left 67 divides 201", 67 * 325, 20 * 325, 60, -201, 20, -67},
};
// clang-format on

class PictureModelEntry : public testing::TestWithParam<AmplitudeCase> {};

TEST_P(PictureModelEntry, RayThenVectorFromTheOrigin)
{
    const AmplitudeCase &c = GetParam();
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const std::vector<PictureLine> lines = FrameLines(
        s->format, 120, 120, {{static_cast<gint16>(c.left), static_cast<gint16>(c.right)}});
    const size_t grid = kGridLines + kAxes;
    if (c.ray_w == 0 && c.ray_h == 0) {
        EXPECT_EQ(lines.size(), grid) << c.what;
        return;
    }
    ASSERT_EQ(lines.size(), grid + 2) << c.what;
    EXPECT_EQ(Geometry(lines[grid]), std::vector<int>({20, 220, c.ray_w, c.ray_h})) << c.what;
    EXPECT_EQ(Geometry(lines[grid + 1]), std::vector<int>({20, 220, c.vec_w, c.vec_h})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(PictureModel, PictureModelEntry, testing::ValuesIn(kAmplitudeCases),
                         [](const testing::TestParamInfo<AmplitudeCase> &p) {
                             using vpgls_test::NumberName;
                             return "Left" + NumberName(p.param.left) + "Right" +
                                    NumberName(p.param.right);
                         });

// Over every pair of amplitudes: the ray's shorter extent is a whole multiple of the smaller
// amplitude and reaches the exact proportion only when the smaller is 0 or the larger is 1, 3,
// 67 or 201; its last pixel lies on x = 220 or y = 20, the lines that bound the plot.
TEST(PictureModel, RaysRunNearTheVectorOutToTheBoundOfThePlot)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const size_t grid = kGridLines + kAxes;
    for (int large = 1; large <= 201; ++large) {
        for (int small = 0; small <= large; ++small) {
            for (bool right_larger : {true, false}) {
                SCOPED_TRACE(testing::Message() << "larger " << large << ", smaller " << small
                                                << (right_larger ? " (right)" : " (left)"));
                const SamplePair pair =
                    right_larger ? Amplitudes(small, large) : Amplitudes(large, small);
                const std::vector<PictureLine> lines = FrameLines(s->format, 120, 120, {pair});
                ASSERT_EQ(lines.size(), grid + 2);
                const PictureLine &ray = lines[grid];
                const bool across = right_larger || small == large;
                const int longer = across ? ray.w : -ray.h;
                const int shorter = across ? -ray.h : ray.w;
                ASSERT_EQ(longer, 201);
                ASSERT_EQ(shorter % (small == 0 ? 1 : small), 0);
                const bool exact = shorter * large == 201 * small;
                const bool divides = 201 % large == 0;
                ASSERT_EQ(exact, small == 0 || divides);
                ASSERT_LE(shorter * large, 201 * small);
                const PicturePoint last = LinePoints(ray).back();
                ASSERT_TRUE(last.x == 220 || last.y == 20) << last.x << ", " << last.y;
            }
        }
    }
}

// ---- Whole pictures ----

// The 240 x 240 grid by its own description: red on the axes at 120, else white on every
// 20th column and row, else black.
Uint32 GridPixel(SDL_Surface *s, int x, int y)
{
    if (x == 120 || y == 120)
        return Rgb(s, 255, 0, 0);
    if (x % 20 == 0 || y % 20 == 0)
        return Rgb(s, 255, 255, 255);
    return Rgb(s, 0, 0, 0);
}

TEST(PictureModel, EmptyGridIsBlackWithTwelveWhiteLinesEachWayAndRedAxesAtTheCentre)
{
    for (int bits : {8, 16, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        SurfacePtr s = MakeSurface(bits, kSize, kSize);
        ASSERT_NE(s, nullptr);
        if (bits == 8) {
            std::vector<SDL_Color> c(256, SDL_Color{128, 128, 128, 0});
            c[0] = {0, 0, 0, 0};
            c[1] = {255, 255, 255, 0};
            c[2] = {255, 0, 0, 0};
            SDL_SetColors(s.get(), c.data(), 0, 256);
        }
        const Picture grid = ExpectedGrid(s.get());
        ASSERT_EQ(grid.w, kSize);
        ASSERT_EQ(grid.h, kSize);
        EXPECT_EQ(grid.bytes_per_pixel, bits / 8);
        long wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                wrong += grid.at(x, y) != GridPixel(s.get(), x, y);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(grid.color(120, 7).r, 255);
        EXPECT_EQ(grid.color(120, 7).g, 0);
    }
}

// Grid lines are 240 long wherever they start; the axes follow the half sizes given.
TEST(PictureModel, GridLinesAndAxes)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const std::vector<PictureLine> lines = FrameLines(s->format, 50, 70, {});
    ASSERT_EQ(lines.size(), static_cast<size_t>(kGridLines + kAxes));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Geometry(lines[static_cast<size_t>(i)]), std::vector<int>({20 * i, 0, 0, 240}));
        EXPECT_EQ(Geometry(lines[static_cast<size_t>(12 + i)]),
                  std::vector<int>({0, 20 * i, 240, 0}));
        EXPECT_EQ(lines[static_cast<size_t>(i)].color, Rgb(s.get(), 255, 255, 255));
    }
    EXPECT_EQ(Geometry(lines[24]), std::vector<int>({50, 0, 0, 240}));
    EXPECT_EQ(Geometry(lines[25]), std::vector<int>({0, 70, 240, 0}));
    EXPECT_EQ(lines[24].color, Rgb(s.get(), 255, 0, 0));
    EXPECT_EQ(lines[25].color, Rgb(s.get(), 255, 0, 0));

    // A smaller window: axes at half its size, lines cut at its edges.
    SurfacePtr small = Window32(100, 60);
    ASSERT_NE(small, nullptr);
    const Picture p = ExpectedGrid(small.get());
    ASSERT_EQ(p.w, 100);
    EXPECT_EQ(p.at(50, 59), Rgb(small.get(), 255, 0, 0));
    EXPECT_EQ(p.at(99, 30), Rgb(small.get(), 255, 0, 0));
    EXPECT_EQ(p.at(40, 59), Rgb(small.get(), 255, 255, 255));
    EXPECT_EQ(p.at(99, 59), Rgb(small.get(), 0, 0, 0));
}

// The layering: a newer older entry over an older one, the grid over the trail, the newest
// entry over the grid, each vector over its own ray.
TEST(PictureModel, FrameLayersTrailThenGridThenNewest)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const Uint32 black = Rgb(s.get(), 0, 0, 0), white = Rgb(s.get(), 255, 255, 255);
    auto yellow = [&](int i) {
        const SDL_Color c = VectorColour(i);
        return Rgb(s.get(), c.r, c.g, c.b);
    };
    auto green = [&](int i) {
        const SDL_Color c = RayColour(i);
        return Rgb(s.get(), c.r, c.g, c.b);
    };

    // One entry: black, grid, axes and the entry in index 0 over the grid.
    const Picture one = ExpectedFrame(s.get(), {Amplitudes(0, 150)});
    EXPECT_EQ(one.at(20, 220), yellow(0)) << "the origin is the vector's, over the grid";
    EXPECT_EQ(one.at(169, 220), yellow(0));
    EXPECT_EQ(one.at(170, 220), green(0)) << "the ray beyond the vector";
    EXPECT_EQ(one.at(220, 220), green(0)) << "the ray reaches x = 220";
    EXPECT_EQ(one.at(221, 220), white) << "but not beyond";
    EXPECT_EQ(one.at(10, 10), black);

    // The older entry along y = 220, wholly under that grid line; the newest along x = 20,
    // over that grid line and across the red axis.
    const Picture two = ExpectedFrame(s.get(), {Amplitudes(0, 150), Amplitudes(150, 0)});
    EXPECT_EQ(two.at(100, 220), white) << "the older under the grid";
    EXPECT_EQ(two.at(120, 220), Rgb(s.get(), 255, 0, 0)) << "the older under the axis";
    EXPECT_EQ(two.at(20, 220), yellow(0)) << "the newest's origin";
    EXPECT_EQ(two.at(20, 120), yellow(0)) << "the newest over the red axis";
    EXPECT_EQ(two.at(20, 71), yellow(0));
    EXPECT_EQ(two.at(20, 70), green(0)) << "the newest ray beyond its vector";
    EXPECT_EQ(two.at(20, 20), green(0)) << "the ray reaches y = 20";
    EXPECT_EQ(two.at(20, 19), white) << "but not beyond";

    // Three entries crossing off the grid: the second's colour over the first's.
    const Picture three =
        ExpectedFrame(s.get(), {Amplitudes(100, 100), Amplitudes(201, 201), Amplitudes(0, 0)});
    EXPECT_EQ(three.at(21, 219), yellow(37)) << "the newer older entry on top";
    EXPECT_EQ(three.at(30, 210), yellow(37));
    EXPECT_EQ(three.at(40, 200), white);

    // Both 201: the vector covers its ray entirely.
    const Picture diagonal = ExpectedFrame(s.get(), {Amplitudes(201, 201)});
    for (int i = 0; i < 201; ++i)
        ASSERT_EQ(diagonal.at(20 + i, 220 - i), yellow(0)) << i;

    // Both silent: the empty grid, not even the origin pixel.
    std::string first;
    EXPECT_EQ(DiffPixels(ExpectedFrame(s.get(), {{0, 324}}), ExpectedGrid(s.get()), &first), 0)
        << first;
}

TEST(PictureModel, NoWindowNoPicture)
{
    EXPECT_EQ(ExpectedFrame(nullptr, {}).w, 0);
    EXPECT_EQ(ExpectedLogoScreen(VPGLS_LOGO_FILE, nullptr).w, 0);
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ExpectedLogoScreen("/nonexistent/logo.xpm", s.get()).w, 0);
}

// ---- The logo's place ----

TEST(PictureModel, LogoCornerIsHalfTheSizeDifferenceEitherWay)
{
    const struct {
        int w, h, x, y;
    } cases[] = {
        {256, 128, 8, 56},  {240, 240, 0, 0},       {100, 50, 70, 95},
        {239, 240, 0, 0},   {1, 1, 119, 119},       {300, 240, 30, 0},
        {720, 240, 240, 0}, {1000, 1000, 380, 380}, {65535, 1, 32647, 119},
    };
    for (const auto &c : cases) {
        const PicturePoint p = LogoCorner(240, 240, c.w, c.h);
        EXPECT_EQ(std::vector<int>({p.x, p.y}), std::vector<int>({c.x, c.y})) << c.w << "x" << c.h;
    }
}

Picture Pattern(int w, int h)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.bytes_per_pixel = 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.pixels.push_back(0x800000u | static_cast<Uint32>(x) << 8 | static_cast<Uint32>(y));
    return p;
}

// Window pixels show the logo pixel at their offset from the corner, where there is one, else
// black: the visible parts and margins of the worked placements.
TEST(PictureModel, LogoScreenShowsTheLogoFromItsCornerCutAtTheEdges)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const struct {
        int w, h;
        int first_x, last_x;  // window columns showing the logo; last < first: none
        int first_y, last_y;
    } cases[] = {
        {256, 128, 8, 239, 56, 183}, {239, 240, 0, 238, 0, 239},   {300, 240, 30, 239, 0, 239},
        {100, 50, 70, 169, 95, 144}, {720, 240, 240, 239, 0, 239},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Picture shown = PaintLogo(s->format, kSize, kSize, Pattern(c.w, c.h));
        long wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool logo =
                    x >= c.first_x && x <= c.last_x && y >= c.first_y && y <= c.last_y;
                const Uint32 want = logo ? 0x800000u | static_cast<Uint32>(x - c.first_x) << 8 |
                                               static_cast<Uint32>(y - c.first_y)
                                         : 0u;
                wrong += shown.at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The logo file's own colours at (8, 56) in a window that keeps 24-bit colour.
TEST(PictureModel, LogoScreenOfTheLogoFile)
{
    SurfacePtr s = Window32();
    ASSERT_NE(s, nullptr);
    const Picture screen = ExpectedLogoScreen(VPGLS_LOGO_FILE, s.get());
    ASSERT_EQ(screen.w, kSize);
    SurfacePtr image(IMG_Load(VPGLS_LOGO_FILE));
    ASSERT_NE(image, nullptr) << IMG_GetError();
    const Picture file = ReadSurface(image.get());
    long wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const SDL_Color got = screen.color(x, y);
            SDL_Color want{0, 0, 0, 0};
            if (x >= 8 && y >= 56 && y < 184)
                want = file.color(x - 8, y - 56);
            wrong += got.r != want.r || got.g != want.g || got.b != want.b;
        }
    EXPECT_EQ(wrong, 0);
}

// ---- Comparing pictures ----

TEST(PictureModel, DiffPixelsCountsAndNamesTheFirstDifference)
{
    SurfacePtr s = Window32(4, 3);
    ASSERT_NE(s, nullptr);
    const Picture a = PaintLines(s->format, 4, 3, {});
    Picture b = a;
    std::string first;
    EXPECT_EQ(DiffPixels(a, b, &first), 0);
    b.pixels[6] = 0x123456;  // (2, 1)
    b.pixels[11] = 0x654321;
    EXPECT_EQ(DiffPixels(b, a, &first), 2);
    EXPECT_EQ(first.rfind("(2, 1): 0x123456", 0), 0u) << first;
    EXPECT_GT(DiffPixels(a, PaintLines(s->format, 3, 4, {}), &first), 0) << "other size";
    EXPECT_GT(DiffPixels(Picture(), Picture(), &first), 0) << "an empty picture matches nothing";
}

TEST(PictureModel, SampleForAmplitudeGivesThatAmplitude)
{
    for (int a = 0; a <= 201; ++a)
        EXPECT_EQ(static_cast<Uint16>(SampleForAmplitude(a)) / 325, a);
}

}  // namespace
