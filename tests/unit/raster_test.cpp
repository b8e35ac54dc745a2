// SPDX-License-Identifier: GPL-2.0-or-later
// DrawLine at 1 to 4 bytes per pixel (one pixel, and whole lines) and FillRect, over rows padded
// past their last pixel, proving that exactly the expected pixel bytes change and nothing else in
// the buffer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "picture_model.h"
#include "raster.h"
#include "test_surfaces.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

constexpr Uint8 kSentinel = 0xA5;
constexpr Uint32 kColor = 0x44332211;

// The bytes kColor leaves at each depth on a little-endian host: least significant first.
std::vector<Uint8> StoredBytes(int bpp)
{
    const std::vector<Uint8> all = {0x11, 0x22, 0x33, 0x44};
    return std::vector<Uint8>(all.begin(), all.begin() + bpp);
}

// A surface over a buffer of our own: a guard of more than one row before the pixels,
// rows `pad` bytes wider than width x bpp, and a guard after the last row. Every byte
// starts as the sentinel.
class PaddedSurface {
public:
    PaddedSurface(int bpp, int w, int h, int pad = 3)
        : bpp_(bpp), w_(w), h_(h), pitch_(w * bpp + pad), guard_(pitch_ + 16),
          buf_(static_cast<size_t>(2 * guard_ + h * pitch_), kSentinel)
    {
        const vpgls_test::Masks m = vpgls_test::MasksForBits(bpp * 8);
        surface_.reset(SDL_CreateRGBSurfaceFrom(buf_.data() + guard_, w, h, bpp * 8, pitch_, m.r,
                                                m.g, m.b, 0));
    }

    SDL_Surface *get() const { return surface_.get(); }
    const std::vector<Uint8> &buffer() const { return buf_; }
    void Reset() { std::fill(buf_.begin(), buf_.end(), kSentinel); }

    // Every byte of the buffer: the pixels in `pixels` hold `bytes`, everything else,
    // padding and guards included, still holds the sentinel.
    testing::AssertionResult Holds(const PixelSet &pixels, const std::vector<Uint8> &bytes) const
    {
        std::ostringstream out;
        int wrong = 0;
        for (int i = 0; i < static_cast<int>(buf_.size()); ++i) {
            const int at = i - guard_;
            const int row = at / pitch_;
            const int col = at % pitch_;
            const bool in_pixel = at >= 0 && at < h_ * pitch_ && col < w_ * bpp_;
            const Uint8 want = in_pixel && pixels.count({col / bpp_, row}) != 0
                                   ? bytes[static_cast<size_t>(col % bpp_)]
                                   : kSentinel;
            const Uint8 got = buf_[static_cast<size_t>(i)];
            if (got == want || ++wrong > 8)
                continue;
            out << "\n  ";
            if (at < 0)
                out << "guard before row 0, byte " << at;
            else if (at >= h_ * pitch_)
                out << "guard after the last row, byte " << at - h_ * pitch_;
            else if (!in_pixel)
                out << "row " << row << " padding byte " << col - w_ * bpp_;
            else
                out << "pixel (" << col / bpp_ << ", " << row << ") byte " << col % bpp_;
            out << ": 0x" << std::hex << int{got} << ", expected 0x" << int{want} << std::dec;
        }
        if (wrong == 0)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << wrong << " byte(s) wrong:" << out.str();
    }

private:
    int bpp_, w_, h_, pitch_, guard_;
    std::vector<Uint8> buf_;
    vpgls_test::SurfacePtr surface_;
};

PixelSet Row(int x0, int x1, int y)
{
    PixelSet s;
    for (int x = x0; x <= x1; ++x)
        s.insert({x, y});
    return s;
}

PixelSet Column(int x, int y0, int y1)
{
    PixelSet s;
    for (int y = y0; y <= y1; ++y)
        s.insert({x, y});
    return s;
}

class RasterTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (SDL_BYTEORDER != SDL_LIL_ENDIAN)
            GTEST_SKIP() << "expected bytes are written for a little-endian host";
    }
    int bpp() const { return GetParam(); }
};

// ---- One pixel: a line of length 1 plots its start point only ----

void PlotOne(SDL_Surface *s, Sint32 x, Sint32 y, Uint32 color)
{
    DrawLine(s, x, y, 1, 0, color);
}

TEST_P(RasterTest, OnePixelStoresOnlyInsideTheSurface)
{
    constexpr int kW = 5, kH = 3;
    struct Case {
        Sint32 x, y;
        bool stores;
    };
    // clang-format off
    const Case cases[] = {
        {kW, 0, false},         // would land in the row padding
        {0, kH, false},         // would land in the guard after the rows
        {-1, 0, false},         // would land before the pixels
        {0, -1, false},         // a whole row before the pixels
        {kW, kH - 1, false},    // one past the last pixel
        {2147482, 0, false},    // the far ends of a line's range
        {0, -2147483, false},
        {kW - 1, kH - 1, true}, // the last pixel, placed by the pitch
        {0, 0, true},
        {kW - 1, 0, true},      // just before the first row's padding
        {0, kH - 1, true},
    };
    // clang-format on
    PaddedSurface s(bpp(), kW, kH);
    ASSERT_NE(s.get(), nullptr) << SDL_GetError();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "one pixel at (" << c.x << ", " << c.y << ")");
        s.Reset();
        PlotOne(s.get(), c.x, c.y, kColor);
        EXPECT_TRUE(s.Holds(c.stores ? PixelSet{{c.x, c.y}} : PixelSet{}, StoredBytes(bpp())));
    }
}

TEST_P(RasterTest, OnePixelStoresTheLowBytesLeastSignificantFirst)
{
    // At 3 bytes the fourth byte of the value is dropped and the next pixel's first byte
    // (or, at the row end, the padding) stays as it was.
    PaddedSurface s(bpp(), 5, 3);
    ASSERT_NE(s.get(), nullptr) << SDL_GetError();
    for (const Pixel &p : {Pixel{1, 1}, Pixel{4, 1}}) {
        SCOPED_TRACE(testing::Message() << "at (" << p.first << ", " << p.second << ")");
        s.Reset();
        PlotOne(s.get(), p.first, p.second, kColor);
        EXPECT_TRUE(s.Holds({p}, StoredBytes(bpp())));
    }
}

TEST_P(RasterTest, UnknownBytesPerPixelStoresNothing)
{
    PaddedSurface s(bpp(), 5, 3);
    ASSERT_NE(s.get(), nullptr) << SDL_GetError();
    const Uint8 real = s.get()->format->BytesPerPixel;
    for (Uint8 odd : {Uint8{0}, Uint8{5}, Uint8{8}}) {
        SCOPED_TRACE(testing::Message() << "BytesPerPixel " << int{odd});
        s.Reset();
        s.get()->format->BytesPerPixel = odd;
        PlotOne(s.get(), 1, 1, kColor);
        DrawLine(s.get(), 0, 0, 5, 3, kColor);
        s.get()->format->BytesPerPixel = real;
        EXPECT_TRUE(s.Holds({}, StoredBytes(bpp())));
    }
}

// ---- DrawLine ----

struct LineCase {
    const char *what;
    Sint32 x, y, w, h;
    PixelSet pixels;
};

// On a 240 x 240 surface, like the window.
const std::vector<LineCase> &LineCases()
{
    // clang-format off
    static const std::vector<LineCase> cases = {
        {"zero displacement plots nothing, not even the start", 10, 10, 0, 0, {}},
        {"unit step right plots just the start", 10, 10, 1, 0, {{10, 10}}},
        {"unit step up plots just the start", 10, 10, 0, -1, {{10, 10}}},
        {"unit diagonal down-right plots just the start", 10, 10, 1, 1, {{10, 10}}},
        {"unit diagonal down-left plots just the start", 10, 10, -1, 1, {{10, 10}}},
        {"shallow line forwards, end point left out", 95, 98, 5, 2,
         {{95, 98}, {96, 98}, {97, 98}, {98, 99}, {99, 99}}},
        {"the same line backwards covers other pixels", 100, 100, -5, -2,
         {{100, 100}, {99, 99}, {98, 99}, {97, 98}, {96, 98}}},
        {"steep line, minor axis truncated", 0, 0, 3, 7,
         {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}},
        {"rows just above 0 truncate to row 0; column -1 skipped", 2, 0, -4, -1,
         {{2, 0}, {1, 0}, {0, 0}}},
        {"columns just left of 0 truncate to column 0", 0, 100, -1, -4,
         {{0, 100}, {0, 99}, {0, 98}, {0, 97}}},
        {"clipped at the right edge", 230, 10, 20, 0, Row(230, 239, 10)},
        {"clipped at the left edge", 3, 50, -10, 0, Row(0, 3, 50)},
        {"enters from the left, not clipped in advance", -5, 60, 10, 0, Row(0, 4, 60)},
        {"clipped at the top edge", 7, 3, 0, -10, Column(7, 0, 3)},
        {"clipped at the bottom edge", 12, 235, 0, 10, Column(12, 235, 239)},
        {"diagonal into the bottom-right corner", 237, 237, 5, 5,
         {{237, 237}, {238, 238}, {239, 239}}},
        {"minor increment 1000/2000 truncates to 0: all on row 0", 0, 0, 2000, 1,
         Row(0, 239, 0)},
        {"full window width from column 0", 0, 120, 240, 0, Row(0, 239, 120)},
    };
    // clang-format on
    return cases;
}

TEST_P(RasterTest, DrawLinePlotsExactlyTheseLinePixels)
{
    PaddedSurface s(bpp(), 240, 240);
    ASSERT_NE(s.get(), nullptr) << SDL_GetError();
    for (const LineCase &c : LineCases()) {
        SCOPED_TRACE(testing::Message() << c.what << ": from (" << c.x << ", " << c.y << ") by ("
                                        << c.w << ", " << c.h << ")");
        s.Reset();
        DrawLine(s.get(), c.x, c.y, c.w, c.h, kColor);
        EXPECT_TRUE(s.Holds(c.pixels, StoredBytes(bpp())));
    }
}

// The picture model's line against the same hand-made lists, cut at the same surface edges.
TEST(LineModel, ThePictureModelCoversExactlyTheseLinePixels)
{
    for (const LineCase &c : LineCases()) {
        SCOPED_TRACE(testing::Message() << c.what << ": from (" << c.x << ", " << c.y << ") by ("
                                        << c.w << ", " << c.h << ")");
        PixelSet covered;
        for (const PicturePoint &p : LinePoints(PictureLine{c.x, c.y, c.w, c.h, kColor})) {
            if (p.x >= 0 && p.x < 240 && p.y >= 0 && p.y < 240)
                covered.insert({p.x, p.y});
        }
        EXPECT_EQ(covered, c.pixels);
    }
}

// ---- FillRect: the rectangle cut at the clip rectangle, as SDL_FillRect fills it ----

struct FillCase {
    const char *name;
    int pad;        // bytes past each row's last pixel; 0: the rows are one block
    SDL_Rect rect;  // asked for
    SDL_Rect clip;  // the surface's clip rectangle
    Uint32 color;
};

constexpr int kFillW = 9;
constexpr int kFillH = 5;
constexpr SDL_Rect kWhole{0, 0, kFillW, kFillH};

// clang-format off
const FillCase kFillCases[] = {
    {"WholeSurfaceInOneBlock",       0, kWhole,                kWhole,       0},
    {"WholeSurfacePaddedRows",       3, kWhole,                kWhole,       0},
    {"BytesThatDiffer",              0, kWhole,                kWhole,       kColor},
    {"PartOfTheSurface",             3, {2, 1, 5, 3},          kWhole,       kColor},
    {"BeyondTheSurface",             3, {-2, -1, 100, 100},    kWhole,       0},
    {"CutAtTheClipRectangle",        0, kWhole,                {1, 2, 4, 2}, kColor},
    {"OutsideTheClipRectangle",      3, {6, 0, 3, 5},          {0, 0, 5, 5}, 0},
};
// clang-format on

TEST_P(RasterTest, FillRectStoresTheRectangleCutAtTheClipRectangle)
{
    for (const FillCase &c : kFillCases) {
        SCOPED_TRACE(c.name);
        PaddedSurface ours(bpp(), kFillW, kFillH, c.pad);
        PaddedSurface sdls(bpp(), kFillW, kFillH, c.pad);
        SDL_SetClipRect(ours.get(), &c.clip);
        SDL_SetClipRect(sdls.get(), &c.clip);
        FillRect(ours.get(), c.rect, c.color);
        SDL_Rect rect = c.rect;
        SDL_FillRect(sdls.get(), &rect, c.color);

        PixelSet expected;
        for (int y = 0; y < kFillH; ++y) {
            for (int x = 0; x < kFillW; ++x) {
                const bool in_rect = x >= c.rect.x && x < c.rect.x + c.rect.w && y >= c.rect.y &&
                                     y < c.rect.y + c.rect.h;
                const bool in_clip = x >= c.clip.x && x < c.clip.x + c.clip.w && y >= c.clip.y &&
                                     y < c.clip.y + c.clip.h;
                if (in_rect && in_clip)
                    expected.insert({x, y});
            }
        }
        std::vector<Uint8> bytes(static_cast<size_t>(bpp()));
        for (int i = 0; i < bpp(); ++i)
            bytes[static_cast<size_t>(i)] = static_cast<Uint8>(c.color >> (8 * i));
        EXPECT_TRUE(ours.Holds(expected, bytes));
        EXPECT_EQ(ours.buffer(), sdls.buffer()) << "not what SDL_FillRect stores";
    }
}

INSTANTIATE_TEST_SUITE_P(BytesPerPixel, RasterTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int> &p) {
                             return std::to_string(p.param) + "Bytes";
                         });

}  // namespace
