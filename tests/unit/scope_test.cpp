// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's scope picture at 8, 16, 24 and 32 bits: colour tables, the empty grid, single
// entries and fading trails, each compared with the host kit's picture model.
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

// Each full-frame test passes 120, half of this, as both half sizes, which puts the axes in the
// middle of the picture.
constexpr int kSize = 240;

// A sample as the history holds it: its unsigned 16-bit pattern.
Uint16 Pattern(int sample)
{
    // Adding 65536 keeps the 16 bits of a negative sample: -1 becomes 65535 and -325 becomes
    // 65211. A value that is already zero or more passes through unchanged, even above 32767.
    return static_cast<Uint16>(sample < 0 ? sample + 65536 : sample);
}

// Lets a unique_ptr give the list back through HistoryFree, also when a failed ASSERT leaves the
// test early.
struct HistoryDeleter {
    void operator()(graph_list *glp) const { HistoryFree(glp); }
};
using HistoryPtr = std::unique_ptr<graph_list, HistoryDeleter>;

// One history entry's amplitudes, in the form they are written to i_amp_l and i_amp_r. Samples()
// turns the same bits into signed values for the model, so both sides start from one list.
struct Pair {
    Uint16 l, r;  // unsigned patterns
};

// Builds a history with the pairs in order, oldest first and the last one newest. The caller owns
// the result.
HistoryPtr MakeHistory(const std::vector<Pair> &pairs)
{
    HistoryPtr g(HistoryCreate());
    for (const Pair &p : pairs) {
        // The entry is already linked into the list when it is returned, so its amplitudes are
        // filled in place.
        graph_list_entry *e = HistoryAppend(g.get());
        e->i_amp_l = p.l;
        e->i_amp_r = p.r;
        // Trimming follows every append, so a long input drops its oldest entries along the way:
        // 45 pairs leave the last 40.
        HistoryTrim(g.get());
    }
    return g;
}

// The pairs as the picture model takes them: signed first samples, left then right.
std::vector<SamplePair> Samples(const std::vector<Pair> &pairs)
{
    std::vector<SamplePair> out;
    // The cast reinterprets the 16 bits as signed, undoing Pattern(): 65535 becomes -1 again.
    for (const Pair &p : pairs)
        out.emplace_back(static_cast<gint16>(p.l), static_cast<gint16>(p.r));
    return out;
}

// Pixel values in the format of the surface under test. The fixture works them out with its own
// formula and not through BuildColorTables, so the frame tests don't depend on that function.
// Index 0 is the brightest shade, 255, and index 39 the darkest, 255 - 6 * 39 = 21.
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
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // screen_ without checking it again.
        ASSERT_NE(screen_, nullptr) << SDL_GetError();
        // The palette has to be in place before the SDL_MapRGB calls below, because at 8 bits they
        // return the index of the closest palette entry.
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
        // Junk makes a pixel that the code under test never writes show up as a difference. At 8
        // bits 0x5A is palette entry 90, a grey one beyond the last picture colour at entry 82.
        std::memset(screen_->pixels, 0x5A, static_cast<size_t>(screen_->pitch * screen_->h));
    }

    // Every colour the picture uses, each in an entry of its own; the rest grey.
    static void GivePalette(SDL_Surface *s)
    {
        // Grey entries match no picture colour exactly, so a stray index can't pass for a right
        // one.
        std::vector<SDL_Color> c(256, SDL_Color{128, 128, 128, 0});
        c[0] = {0, 0, 0, 0};
        c[1] = {255, 255, 255, 0};
        c[2] = {255, 0, 0, 0};
        for (int i = 0; i < 40; ++i) {
            const auto v = static_cast<Uint8>(255 - 6 * i);
            // Yellows take entries 3 to 42 and greens 43 to 82. With no shade shared, SDL_MapRGB
            // finds an exact match and each index stays distinguishable at 8 bits.
            c[static_cast<size_t>(3 + i)] = {v, v, 0, 0};
            c[static_cast<size_t>(43 + i)] = {0, v, 0, 0};
        }
        SDL_SetColors(s, c.data(), 0, 256);
    }

    // Turns a pixel value into a colour name with its table index, so a failure shows which shade
    // was drawn. Values outside the picture's colours, such as leftover junk, come out in hex.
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

    // Compares the surface with the model pixel by pixel over the model's width and height; row
    // padding is not looked at.
    testing::AssertionResult Matches(const Picture &want) const
    {
        std::ostringstream out;
        int wrong = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x) {
                const Uint32 got = ReadPixel(screen_.get(), x, y);
                // The count goes up only on a mismatch, thanks to the short circuit. All
                // mismatches are counted but just the first eight are printed.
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
        // Every lock taken while drawing must be paired with an unlock, or the count stays above
        // zero.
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

TEST_P(PictureTest, ColourTablesHoldTheModelsColoursAtEveryIndex)
{
    // Zeroed so that an entry the builder leaves out reads as 0 and not as stack garbage.
    Uint32 vec[40] = {}, ray[40] = {};
    BuildColorTables(screen_->format, vec, ray);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        const SDL_Color v = VectorColour(i), r = RayColour(i);
        EXPECT_EQ(vec[i], SDL_MapRGB(screen_->format, v.r, v.g, v.b)) << Name(vec[i]);
        EXPECT_EQ(ray[i], SDL_MapRGB(screen_->format, r.r, r.g, r.b)) << Name(ray[i]);
    }
}

// ---- The empty grid ----

TEST_P(PictureTest, EmptyGridIsTheModels)
{
    const SDL_Rect rect{0, 0, kSize, kSize};
    ComposeEmptyGrid(screen_.get(), rect, 120, 120);

    EXPECT_TRUE(Matches(ExpectedGrid(screen_.get())));
    EXPECT_EQ(screen_->locked, 0u) << "the grid leaves the window locked";
}

TEST(EmptyGrid, AxesFollowTheHalfSizesAndLinesStopAtTheSurfaceEdge)
{
    struct Case {
        int w, h, half_w, half_h;
    };
    // In the first case the half sizes, 50 and 70, are not half of 240, so axes derived from the
    // rectangle would land elsewhere. The other two surfaces are smaller and larger than the usual
    // 240 x 240.
    for (const Case c : {Case{240, 240, 50, 70}, Case{100, 60, 50, 30}, Case{250, 245, 125, 122}}) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " axes at " << c.half_w << ", " << c.half_h);
        SurfacePtr s = MakeSurface(32, c.w, c.h);
        ASSERT_NE(s, nullptr);
        std::memset(s->pixels, 0x5A, static_cast<size_t>(s->pitch * s->h));
        const SDL_Rect rect{0, 0, static_cast<Uint16>(c.w), static_cast<Uint16>(c.h)};
        ComposeEmptyGrid(s.get(), rect, c.half_w, c.half_h);

        // The empty sample list leaves the model with the grid lines alone.
        const Picture want =
            PaintLines(s->format, c.w, c.h, FrameLines(s->format, c.half_w, c.half_h, {}));
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (ReadPixel(s.get(), x, y) != want.at(x, y) && ++wrong <= 4)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << Hex(ReadPixel(s.get(), x, y))
                                  << ", expected " << Hex(want.at(x, y));
        // Repeats the total, since the loop reports no more than four pixels.
        EXPECT_EQ(wrong, 0);
    }
}

// ---- One entry: the amplitude rules ----

// Samples that reach every branch of the amplitude rule: silence and sub-325 noise, the
// unsigned reading of negative samples, equal amplitudes, either side dominant, divisors of 201.
struct EntryCase {
    const char *what;
    int left, right;  // signed samples
};

// An amplitude is the unsigned pattern divided by 325, rounded down: -16786 is 48750, giving 150,
// and 2 * 325 + 324 = 974 still gives 2. The last right sample, 42899, is above the signed range;
// Pattern() keeps it, and the gint16 cast for the model yields -22637, the same bits.
const EntryCase kEntryCases[] = {
    {"both silent: nothing", 0, 0},
    {"both below 325: nothing", 324, 200},
    {"-1 is 65535, right only", 0, -1},
    {"-325 gives 200, left only", -325, 0},
    {"32767 and -32768 both 100", 32767, -32768},
    {"equal 150", -16786, -16786},
    {"right 150 over left 100", 32767, -16786},
    {"left 150 over right 100", -16786, 32767},
    {"both 201: the vector covers the ray", -1, -1},
    {"right 1 alone", 0, 325},
    {"left 1 alone", 325, 0},
    {"left 67 divides 201", 67 * 325, 20 * 325},
    {"right 3 divides 201, left 2", 2 * 325 + 324, 3 * 325},
    {"remainders just below the next amplitude", 77 * 325 + 324, 131 * 325 + 324},
};

TEST_P(PictureTest, SingleEntryFramesAreTheModels)
{
    for (const EntryCase &c : kEntryCases) {
        SCOPED_TRACE(testing::Message()
                     << c.what << " (left " << c.left << ", right " << c.right << ")");
        // The cases share one surface, so it is refilled each time; otherwise pixels left by the
        // previous frame could hide one that this frame fails to draw.
        std::memset(screen_->pixels, 0x5A, static_cast<size_t>(screen_->pitch * screen_->h));
        HistoryPtr g = MakeHistory({{Pattern(c.left), Pattern(c.right)}});
        ASSERT_NE(g, nullptr);
        Compose(*g);
        EXPECT_TRUE(Matches(ExpectedFrame(
            screen_.get(), {{static_cast<gint16>(c.left), static_cast<gint16>(c.right)}})));
    }
}

// ---- Trails ----

// Varied amplitudes, including sub-amplitude remainders, for n entries.
std::vector<Pair> TrailPairs(int n)
{
    std::vector<Pair> v;
    for (int k = 0; k < n; ++k) {
        // Amplitudes run from 0 to 201. For k = 1 they are 48 and 154.
        const int l = (k * 37 + 11) % 202, r = (k * 53 + 101) % 202;
        // The added remainder stays below 325, so it must not change the amplitude, and the
        // largest sum, 201 * 325 + 199 = 65524, still fits in 16 bits.
        v.push_back(
            {static_cast<Uint16>(l * 325 + k % 200), static_cast<Uint16>(r * 325 + k % 150)});
    }
    return v;
}

// Entries are listed oldest first. In the two-entry case the older has amplitudes 200 and 40, the
// newest 20 and 201.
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
    // The head is the oldest entry kept. After 45 appends that is number 5 counting from 0, and
    // the model below is given the same range.
    EXPECT_EQ(g->glep_head->i_amp_l, all[5].l) << "the five oldest are dropped";
    Compose(*g);
    EXPECT_TRUE(Matches(
        ExpectedFrame(screen_.get(), Samples(std::vector<Pair>(all.begin() + 5, all.end())))));
}

INSTANTIATE_TEST_SUITE_P(Depths, PictureTest, testing::Values(8, 16, 24, 32), DepthName);

// One visible entry among silent ones, in tables whose every entry is a value of its own: the
// index the frame took shows alone, and whether the entry lies under the grid (trail) or over
// it (newest).
TEST(TrailColours, IndexFallsByTwoFromThirtyNineAndTheNewestIsBrightest)
{
    struct Case {
        int entries, visible;
    };
    // Falling by two from 39, the index reaches 1 at entry 19, so entries 19 and 20 sit on either
    // side of the point where the fall runs out. Entry 39 of 40 is the newest.
    const Case cases[] = {{1, 0},  {2, 0},   {2, 1},   {5, 0},   {5, 3},   {40, 0},
                          {40, 1}, {40, 10}, {40, 19}, {40, 20}, {40, 38}, {40, 39}};
    SurfacePtr s = MakeSurface(32, kSize, kSize);
    ASSERT_NE(s, nullptr);
    Uint32 vec[40], ray[40];
    for (Uint32 i = 0; i < 40; ++i) {
        // The two ranges don't overlap and hold neither white nor black, so a pixel's value tells
        // both the table and the index it came from.
        vec[i] = 0x100000 + i;
        ray[i] = 0x200000 + i;
    }
    const Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    const SDL_Rect rect{0, 0, kSize, kSize};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.visible << " of " << c.entries);
        const bool newest = c.visible == c.entries - 1;
        const int index = newest ? 0 : TrailIndex(c.visible);
        // Silent entries draw nothing, so the visible one keeps its place in the history without
        // others painting over it.
        std::vector<Pair> pairs(static_cast<size_t>(c.entries), Pair{0, 0});
        pairs[static_cast<size_t>(c.visible)] = {37 * 325,
                                                 150 * 325};  // ray (201,-37), vector (150,-37)
        HistoryPtr g = MakeHistory(pairs);
        ComposeFrame(s.get(), rect, *g, vec, ray, MapFixedColors(s->format), 120, 120);

        EXPECT_EQ(Hex(ReadPixel(s.get(), 95, 201)), Hex(vec[index]))
            << "vector pixel, expected index " << index;
        EXPECT_EQ(Hex(ReadPixel(s.get(), 95, 206)), Hex(ray[index]))
            << "ray pixel, expected index " << index;
        // The grid is drawn after the trail and before the newest entry. Where the vector crosses
        // a grid line, an older entry is therefore hidden under white, while the newest shows its
        // own colour.
        EXPECT_EQ(Hex(ReadPixel(s.get(), 80, 205)), Hex(newest ? vec[0] : white))
            << "vector pixel on the grid line x = 80";
    }
}

}  // namespace
