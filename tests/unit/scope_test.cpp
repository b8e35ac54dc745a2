// SPDX-License-Identifier: GPL-2.0-or-later
// The scope picture at 8, 16, 24 and 32 bits: colour tables, the empty grid, single entries
// and fading trails, each compared pixel for pixel with a small reference painter below.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "history.h"
#include "scope.h"
#include "test_surfaces.h"

namespace {

using vpgls_test::Hex;
using vpgls_test::MakeSurface;
using vpgls_test::ReadPixel;
using vpgls_test::SurfacePtr;

constexpr int kSize = 240;

// A sample as the history holds it: its unsigned 16-bit pattern.
Uint16 Pattern(int sample)
{
    return static_cast<Uint16>(sample < 0 ? sample + 65536 : sample);
}

struct HistoryDeleter {
    void operator()(graph_list *glp) const { HistoryFree(glp); }
};
using HistoryPtr = std::unique_ptr<graph_list, HistoryDeleter>;

struct Pair {
    Uint16 l, r;  // unsigned patterns
};

HistoryPtr MakeHistory(const std::vector<Pair> &pairs)
{
    HistoryPtr g(HistoryCreate());
    for (const Pair &p : pairs) {
        graph_list_entry *e = HistoryAppend(g.get());
        e->i_amp_l = p.l;
        e->i_amp_r = p.r;
        HistoryTrim(g.get());
    }
    return g;
}

// ---- Reference painter: the picture rules written out independently ----

class Canvas {
public:
    Canvas(int w, int h, Uint32 fill) : w_(w), h_(h), px_(static_cast<size_t>(w * h), fill) {}
    int w() const { return w_; }
    int h() const { return h_; }
    Uint32 at(int x, int y) const { return px_[static_cast<size_t>(y * w_ + x)]; }
    void Plot(long long x, long long y, Uint32 v)
    {
        if (x >= 0 && x < w_ && y >= 0 && y < h_)
            px_[static_cast<size_t>(y * w_ + x)] = v;
    }
    // max(|w|, |h|) pixels from (x, y); pixel i at the start plus i steps of (w, h) / max,
    // each step in thousandths truncated toward zero, each position truncated toward zero.
    void Line(int x, int y, int w, int h, Uint32 v)
    {
        const long long m = std::max(std::llabs(w), std::llabs(h));
        if (m == 0)
            return;
        const long long sx = w * 1000LL / m, sy = h * 1000LL / m;
        for (long long i = 0; i < m; ++i)
            Plot((x * 1000LL + i * sx) / 1000, (y * 1000LL + i * sy) / 1000, v);
    }

private:
    int w_, h_;
    std::vector<Uint32> px_;
};

struct Colours {
    Uint32 black, white, red;
    Uint32 vec[40], ray[40];
};

void PaintGrid(Canvas &c, const Colours &k, int half_w, int half_h)
{
    for (int i = 0; i < 240; i += 20)
        c.Line(i, 0, 0, 240, k.white);
    for (int i = 0; i < 240; i += 20)
        c.Line(0, i, 240, 0, k.white);
    c.Line(half_w, 0, 0, 240, k.red);
    c.Line(0, half_h, 240, 0, k.red);
}

// Ray then vector from (20, 220); the ray's short side is (201 / long) x short.
void PaintEntry(Canvas &c, const Pair &p, Uint32 vec, Uint32 ray)
{
    const int dx = p.r / 325, dy = p.l / 325;
    int rw, rh;
    if (dx != 0 && dx >= dy) {
        rw = 201;
        rh = -((201 / dx) * dy);
    } else if (dy != 0) {
        rw = (201 / dy) * dx;
        rh = -201;
    } else {
        return;
    }
    c.Line(20, 220, rw, rh, ray);
    c.Line(20, 220, dx, -dy, vec);
}

Canvas PaintFrame(const std::vector<Pair> &pairs, const Colours &k)
{
    Canvas c(kSize, kSize, k.black);
    for (size_t n = 0; n + 1 < pairs.size(); ++n) {
        const int index = std::max(39 - 2 * static_cast<int>(n), 0);
        PaintEntry(c, pairs[n], k.vec[index], k.ray[index]);
    }
    PaintGrid(c, k, 120, 120);
    PaintEntry(c, pairs.back(), k.vec[0], k.ray[0]);
    return c;
}

// ---- Fixture: one 240 x 240 surface per depth, prefilled with junk ----

class PictureTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        screen_ = MakeSurface(GetParam(), kSize, kSize);
        ASSERT_NE(screen_, nullptr) << SDL_GetError();
        if (GetParam() == 8)
            GivePalette(screen_.get());
        SDL_PixelFormat *f = screen_->format;
        k_.black = SDL_MapRGB(f, 0, 0, 0);
        k_.white = SDL_MapRGB(f, 255, 255, 255);
        k_.red = SDL_MapRGB(f, 255, 0, 0);
        for (int i = 0; i < 40; ++i) {
            const auto v = static_cast<Uint8>(255 - 6 * i);
            k_.vec[i] = SDL_MapRGB(f, v, v, 0);
            k_.ray[i] = SDL_MapRGB(f, 0, v, 0);
        }
        std::memset(screen_->pixels, 0x5A, static_cast<size_t>(screen_->pitch * screen_->h));
    }

    // Every colour the picture uses, each in an entry of its own; the rest grey.
    static void GivePalette(SDL_Surface *s)
    {
        std::vector<SDL_Color> c(256, SDL_Color{128, 128, 128, 0});
        c[0] = {0, 0, 0, 0};
        c[1] = {255, 255, 255, 0};
        c[2] = {255, 0, 0, 0};
        for (int i = 0; i < 40; ++i) {
            const auto v = static_cast<Uint8>(255 - 6 * i);
            c[static_cast<size_t>(3 + i)] = {v, v, 0, 0};
            c[static_cast<size_t>(43 + i)] = {0, v, 0, 0};
        }
        SDL_SetColors(s, c.data(), 0, 256);
    }

    std::string Name(Uint32 v) const
    {
        if (v == k_.black)
            return "black";
        if (v == k_.white)
            return "white";
        if (v == k_.red)
            return "red";
        for (int i = 0; i < 40; ++i) {
            if (v == k_.vec[i])
                return "yellow[" + std::to_string(i) + "]";
            if (v == k_.ray[i])
                return "green[" + std::to_string(i) + "]";
        }
        return Hex(v);
    }

    testing::AssertionResult Matches(const Canvas &want) const
    {
        std::ostringstream out;
        int wrong = 0;
        for (int y = 0; y < want.h(); ++y)
            for (int x = 0; x < want.w(); ++x) {
                const Uint32 got = ReadPixel(screen_.get(), x, y);
                if (got != want.at(x, y) && ++wrong <= 8)
                    out << "\n  (" << x << ", " << y << "): " << Name(got) << ", expected "
                        << Name(want.at(x, y));
            }
        if (wrong == 0)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << wrong << " pixel(s) differ:" << out.str();
    }

    void Compose(const graph_list &g)
    {
        const SDL_Rect rect{0, 0, kSize, kSize};
        ComposeFrame(screen_.get(), rect, g, k_.vec, k_.ray, 120, 120);
        EXPECT_EQ(screen_->locked, 0u) << "the frame leaves the window locked";
    }

    SurfacePtr screen_;
    Colours k_{};
};

std::string DepthName(const testing::TestParamInfo<int> &p)
{
    return vpgls_test::BitsName(p.param);
}

// ---- Colour tables ----

TEST_P(PictureTest, ColourTablesHoldYellowAndGreenFallingBySix)
{
    struct Row {
        int index;
        Uint8 brightness;
    };
    const Row rows[] = {{0, 255}, {1, 249}, {19, 141}, {20, 135}, {37, 33}, {38, 27}, {39, 21}};
    Uint32 vec[40] = {}, ray[40] = {};
    BuildColorTables(screen_->format, vec, ray);
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index);
        const Uint8 v = r.brightness;
        EXPECT_EQ(vec[r.index], SDL_MapRGB(screen_->format, v, v, 0)) << Name(vec[r.index]);
        EXPECT_EQ(ray[r.index], SDL_MapRGB(screen_->format, 0, v, 0)) << Name(ray[r.index]);
    }
}

TEST(ColourTables, EveryRowAtThirtyTwoBits)
{
    SurfacePtr s = MakeSurface(32, 1, 1);
    ASSERT_NE(s, nullptr);
    Uint32 vec[40] = {}, ray[40] = {};
    BuildColorTables(s->format, vec, ray);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        const int v = 255 - 6 * i;
        Uint8 r, g, b;
        SDL_GetRGB(vec[i], s->format, &r, &g, &b);
        EXPECT_EQ(r, v);
        EXPECT_EQ(g, v);
        EXPECT_EQ(b, 0);
        SDL_GetRGB(ray[i], s->format, &r, &g, &b);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(g, v);
        EXPECT_EQ(b, 0);
    }
}

// ---- The empty grid ----

TEST_P(PictureTest, EmptyGridIsBlackWithWhiteGridAndRedAxes)
{
    const SDL_Rect rect{0, 0, kSize, kSize};
    ComposeEmptyGrid(screen_.get(), rect, 120, 120);

    Canvas want(kSize, kSize, k_.black);
    PaintGrid(want, k_, 120, 120);
    EXPECT_TRUE(Matches(want));

    const struct {
        int x, y;
        const char *colour;
    } probes[] = {
        {0, 0, "white"},     {20, 7, "white"},    {7, 20, "white"},  {220, 239, "white"},
        {239, 220, "white"}, {120, 5, "red"},     {5, 120, "red"},   {120, 120, "red"},
        {120, 239, "red"},   {239, 120, "red"},   {10, 10, "black"}, {239, 239, "black"},
        {221, 221, "black"}, {119, 119, "black"},
    };
    for (const auto &p : probes)
        EXPECT_EQ(Name(ReadPixel(screen_.get(), p.x, p.y)), p.colour)
            << "at (" << p.x << ", " << p.y << ")";
}

TEST(EmptyGrid, AxesFollowTheHalfSizesAndLinesStopAtTheSurfaceEdge)
{
    struct Case {
        int w, h, half_w, half_h;
    };
    for (const Case c : {Case{240, 240, 50, 70}, Case{100, 60, 50, 30}, Case{250, 245, 125, 122}}) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " axes at " << c.half_w << ", " << c.half_h);
        SurfacePtr s = MakeSurface(32, c.w, c.h);
        ASSERT_NE(s, nullptr);
        std::memset(s->pixels, 0x5A, static_cast<size_t>(s->pitch * s->h));
        const SDL_Rect rect{0, 0, static_cast<Uint16>(c.w), static_cast<Uint16>(c.h)};
        ComposeEmptyGrid(s.get(), rect, c.half_w, c.half_h);

        Colours k{};
        k.black = 0;
        k.white = 0xFFFFFF;
        k.red = 0xFF0000;
        Canvas want(c.w, c.h, k.black);
        PaintGrid(want, k, c.half_w, c.half_h);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (ReadPixel(s.get(), x, y) != want.at(x, y) && ++wrong <= 4)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << Hex(ReadPixel(s.get(), x, y))
                                  << ", expected " << Hex(want.at(x, y));
        EXPECT_EQ(wrong, 0);
    }
}

// ---- One entry: the amplitude rules ----

struct AmplitudeCase {
    const char *what;
    int left, right;   // signed samples
    int ray_w, ray_h;  // expected extents, {0, 0} when nothing is drawn
    int vec_w, vec_h;
};

const AmplitudeCase kAmplitudeCases[] = {
    {"both silent", 0, 0, 0, 0, 0, 0},
    {"both below 325 draw nothing at all", 324, 200, 0, 0, 0, 0},
    {"-1 is 65535, full extent, right only", 0, -1, 201, 0, 201, 0},
    {"-325 gives 200, left only", -325, 0, 0, -201, 0, -200},
    {"32767 and -32768 both 100: equal goes right-dominant", 32767, -32768, 201, -200, 100, -100},
    {"equal 150: quotient 1 first", -16786, -16786, 201, -150, 150, -150},
    {"right 150 over left 100: ray short of the true direction", 32767, -16786, 201, -100, 150,
     -100},
    {"left 150 over right 100", -16786, 32767, 100, -201, 100, -150},
    {"both 201: vector covers the ray", -1, -1, 201, -201, 201, -201},
    {"right 1 alone: vector is the origin pixel", 0, 325, 201, 0, 1, 0},
    {"left 1 alone: vector is the origin pixel", 325, 0, 0, -201, 0, -1},
    {"left 67 divides 201 exactly", 67 * 325, 20 * 325, 60, -201, 20, -67},
};

TEST_P(PictureTest, SingleEntryFrameShowsRayThenVectorOverTheGrid)
{
    for (const AmplitudeCase &c : kAmplitudeCases) {
        SCOPED_TRACE(testing::Message()
                     << c.what << " (left " << c.left << ", right " << c.right << ")");
        std::memset(screen_->pixels, 0x5A, static_cast<size_t>(screen_->pitch * screen_->h));
        HistoryPtr g = MakeHistory({{Pattern(c.left), Pattern(c.right)}});
        ASSERT_NE(g, nullptr);
        Compose(*g);

        Canvas want(kSize, kSize, k_.black);
        PaintGrid(want, k_, 120, 120);
        want.Line(20, 220, c.ray_w, c.ray_h, k_.ray[0]);
        want.Line(20, 220, c.vec_w, c.vec_h, k_.vec[0]);
        EXPECT_TRUE(Matches(want));
    }
}

// ---- Trails ----

// Varied amplitudes, including sub-amplitude remainders, for n entries.
std::vector<Pair> TrailPairs(int n)
{
    std::vector<Pair> v;
    for (int k = 0; k < n; ++k) {
        const int l = (k * 37 + 11) % 202, r = (k * 53 + 101) % 202;
        v.push_back(
            {static_cast<Uint16>(l * 325 + k % 200), static_cast<Uint16>(r * 325 + k % 150)});
    }
    return v;
}

TEST_P(PictureTest, TrailFramesMatchTheReferencePicture)
{
    struct Case {
        const char *what;
        std::vector<Pair> pairs;
    };
    const Case cases[] = {
        {"one entry: no trail", TrailPairs(1)},
        {"two entries: the older at index 39", {{Pattern(-325), 13000}, {6500, Pattern(-1)}}},
        {"a full history of 40", TrailPairs(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(screen_->pixels, 0x5A, static_cast<size_t>(screen_->pitch * screen_->h));
        HistoryPtr g = MakeHistory(c.pairs);
        ASSERT_NE(g, nullptr);
        Compose(*g);
        EXPECT_TRUE(Matches(PaintFrame(c.pairs, k_)));
    }
}

TEST_P(PictureTest, AfterFortyFiveAppendsOnlyTheNewestFortyAreDrawn)
{
    const std::vector<Pair> all = TrailPairs(45);
    HistoryPtr g = MakeHistory(all);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->i_n_entries, 40u);
    EXPECT_EQ(g->glep_head->i_amp_l, all[5].l) << "the five oldest are dropped";
    Compose(*g);
    EXPECT_TRUE(Matches(PaintFrame(std::vector<Pair>(all.begin() + 5, all.end()), k_)));
}

INSTANTIATE_TEST_SUITE_P(Depths, PictureTest, testing::Values(8, 16, 24, 32), DepthName);

// One visible entry among silent ones: its colour index shows alone, and whether it lies
// under the grid (trail) or over it (newest).
TEST(TrailColours, IndexFallsByTwoFromThirtyNineAndTheNewestIsBrightest)
{
    struct Case {
        int entries, visible, index;
    };
    const Case cases[] = {
        {1, 0, 0},   {2, 0, 39},   {2, 1, 0},   {5, 0, 39},  {5, 3, 33},  {40, 0, 39},
        {40, 1, 37}, {40, 10, 19}, {40, 19, 1}, {40, 20, 0}, {40, 38, 0}, {40, 39, 0},
    };
    SurfacePtr s = MakeSurface(32, kSize, kSize);
    ASSERT_NE(s, nullptr);
    Uint32 vec[40], ray[40];
    for (Uint32 i = 0; i < 40; ++i) {
        vec[i] = 0x100000 + i;
        ray[i] = 0x200000 + i;
    }
    const Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    const SDL_Rect rect{0, 0, kSize, kSize};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.visible << " of " << c.entries);
        std::vector<Pair> pairs(static_cast<size_t>(c.entries), Pair{0, 0});
        pairs[static_cast<size_t>(c.visible)] = {37 * 325,
                                                 150 * 325};  // ray (201,-37), vector (150,-37)
        HistoryPtr g = MakeHistory(pairs);
        ComposeFrame(s.get(), rect, *g, vec, ray, 120, 120);

        EXPECT_EQ(Hex(ReadPixel(s.get(), 95, 201)), Hex(vec[c.index]))
            << "vector pixel, expected index " << c.index;
        EXPECT_EQ(Hex(ReadPixel(s.get(), 95, 206)), Hex(ray[c.index]))
            << "ray pixel, expected index " << c.index;
        const bool newest = c.visible == c.entries - 1;
        EXPECT_EQ(Hex(ReadPixel(s.get(), 80, 205)), Hex(newest ? vec[0] : white))
            << "vector pixel on the grid line x = 80";
    }
}

}  // namespace
