// SPDX-License-Identifier: GPL-2.0-or-later
// The scope picture at 8, 16, 24 and 32 bits: colour tables, the empty grid, single entries
// and fading trails, each compared pixel for pixel with the host kit's picture model.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "history.h"
#include "picture_model.h"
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

// The pairs as the picture model takes them: signed first samples, left then right.
std::vector<SamplePair> Samples(const std::vector<Pair> &pairs)
{
    std::vector<SamplePair> out;
    for (const Pair &p : pairs)
        out.emplace_back(static_cast<gint16>(p.l), static_cast<gint16>(p.r));
    return out;
}

struct Colours {
    Uint32 black, white, red;
    Uint32 vec[40], ray[40];
};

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

    testing::AssertionResult Matches(const Picture &want) const
    {
        std::ostringstream out;
        int wrong = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x) {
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
        ComposeFrame(screen_.get(), rect, g, k_.vec, k_.ray, MapFixedColors(screen_->format), 120,
                     120);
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

    EXPECT_TRUE(Matches(ExpectedGrid(screen_.get())));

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

        const Picture want =
            PaintLines(s->format, c.w, c.h, FrameLines(s->format, c.half_w, c.half_h, {}));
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

        std::vector<PictureLine> lines = FrameLines(screen_->format, 120, 120, {});
        lines.push_back({20, 220, c.ray_w, c.ray_h, k_.ray[0]});
        lines.push_back({20, 220, c.vec_w, c.vec_h, k_.vec[0]});
        EXPECT_TRUE(Matches(PaintLines(screen_->format, kSize, kSize, lines)));
    }
}

// The model's own amplitude rule against the same table: the frame of one entry ends with
// that ray and that vector, or with the grid when nothing is drawn.
TEST(PictureModel, SingleEntryLinesHaveTheseExtents)
{
    SurfacePtr s = MakeSurface(32, 1, 1);
    ASSERT_NE(s, nullptr);
    const size_t grid = FrameLines(s->format, 120, 120, {}).size();
    for (const AmplitudeCase &c : kAmplitudeCases) {
        SCOPED_TRACE(c.what);
        const std::vector<PictureLine> lines = FrameLines(
            s->format, 120, 120, {{static_cast<gint16>(c.left), static_cast<gint16>(c.right)}});
        if (c.ray_w == 0 && c.ray_h == 0) {
            EXPECT_EQ(lines.size(), grid);
            continue;
        }
        ASSERT_EQ(lines.size(), grid + 2);
        const PictureLine &ray = lines[grid];
        const PictureLine &vec = lines[grid + 1];
        EXPECT_EQ(std::vector<int>({ray.x, ray.y, ray.w, ray.h}),
                  std::vector<int>({20, 220, c.ray_w, c.ray_h}));
        EXPECT_EQ(std::vector<int>({vec.x, vec.y, vec.w, vec.h}),
                  std::vector<int>({20, 220, c.vec_w, c.vec_h}));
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
        EXPECT_TRUE(Matches(ExpectedFrame(screen_.get(), Samples(c.pairs))));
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
    EXPECT_TRUE(Matches(
        ExpectedFrame(screen_.get(), Samples(std::vector<Pair>(all.begin() + 5, all.end())))));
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
        ComposeFrame(s.get(), rect, *g, vec, ray, MapFixedColors(s->format), 120, 120);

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
