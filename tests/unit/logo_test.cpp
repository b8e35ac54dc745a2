// SPDX-License-Identifier: GPL-2.0-or-later
// The logo screen: placement by half the size difference, the blit onto a black window,
// palette adoption, and the compiled-in picture itself.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "logo.h"
#include "test_surfaces.h"

namespace {

struct Update {
    SDL_Surface *surface;
    Sint32 x, y;
    Uint32 w, h;
};
std::vector<Update> g_updates;

}  // namespace

// Stands in for SDL's own: classic SDL 1.2 reaches for its video device here, which does not
// exist without SDL_Init, so the unit tests record BlitLogo's presentation instead.
void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    g_updates.push_back({screen, x, y, w, h});
}

namespace {

using vpgls_test::Hex;
using vpgls_test::MakeSurface;
using vpgls_test::ReadPixel;
using vpgls_test::SurfacePtr;

// A logo whose every pixel tells where it came from; never black.
Uint32 LogoPixel(int lx, int ly)
{
    return 0x800000u | static_cast<Uint32>(lx & 0x3FF) << 10 | static_cast<Uint32>(ly & 0x3FF);
}

SurfacePtr PatternLogo(int w, int h)
{
    SurfacePtr logo = MakeSurface(32, w, h);
    if (logo == nullptr)
        return logo;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Uint32 v = LogoPixel(x, y);
            std::memcpy(static_cast<Uint8 *>(logo->pixels) + y * logo->pitch + x * 4, &v, 4);
        }
    return logo;
}

SDL_Rect Rect(int w, int h)
{
    return SDL_Rect{0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h)};
}

struct PlacementCase {
    const char *what;
    int w, h;  // logo size in the 240 x 240 window
    int x, y;  // where its top-left corner goes
};

const PlacementCase kPlacements[] = {
    {"window size covers the window", 240, 240, 0, 0},
    {"smaller logo centred", 100, 50, 70, 95},
    {"odd difference: the spare pixel goes right", 239, 240, 0, 0},
    {"odd differences on both axes", 241, 239, 0, 0},
    {"one pixel", 1, 1, 119, 119},
    {"the compiled-in logo's size", 256, 128, 8, 56},
    {"wider: shifted right by half the overshoot", 300, 240, 30, 0},
    {"wider and lower", 300, 100, 30, 70},
    {"720 wide: starts at the right edge, nothing shows", 720, 240, 240, 0},
    {"far too large on both axes", 1000, 1000, 380, 380},
    {"widest possible: unsigned widths", 65535, 1, 32647, 119},
};

TEST(LogoPlacement, HalfTheDifferenceOfTheSizesOnEachAxis)
{
    const SDL_Rect screen = Rect(240, 240);
    for (const PlacementCase &c : kPlacements) {
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.w << "x" << c.h);
        const SDL_Rect r = LogoPlacement(screen, Rect(c.w, c.h));
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.w, 0);
        EXPECT_EQ(r.h, 0);
    }
}

// Window pixel (x, y) shows logo pixel (x - px, y - py) where that exists, else black.
testing::AssertionResult ShowsLogoAt(const SDL_Surface *screen, int lw, int lh, int px, int py)
{
    std::ostringstream out;
    int wrong = 0;
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x) {
            const int lx = x - px, ly = y - py;
            const bool inside = lx >= 0 && lx < lw && ly >= 0 && ly < lh;
            const Uint32 want = inside ? LogoPixel(lx, ly) : 0;
            const Uint32 got = ReadPixel(screen, x, y);
            if (got != want && ++wrong <= 6)
                out << "\n  window (" << x << ", " << y << "): " << Hex(got) << ", expected "
                    << (inside ? "logo pixel " : "black ") << Hex(want);
        }
    if (wrong == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " pixel(s) differ:" << out.str();
}

TEST(BlitLogo, BlackWindowWithTheLogoAtItsPlacementPresentedOnce)
{
    SurfacePtr screen = MakeSurface(32, 240, 240);
    ASSERT_NE(screen, nullptr);
    for (const PlacementCase &c : kPlacements) {
        if (c.w * 4 > 0xFFFF)
            continue;  // a 32-bit surface that wide would need a pitch beyond 16 bits
        SCOPED_TRACE(testing::Message() << c.what << ": " << c.w << "x" << c.h);
        SurfacePtr logo = PatternLogo(c.w, c.h);
        ASSERT_NE(logo, nullptr);
        std::memset(screen->pixels, 0x5A, static_cast<size_t>(screen->pitch * screen->h));
        g_updates.clear();

        BlitLogo(screen.get(), Rect(240, 240), logo.get(), Rect(c.w, c.h));

        EXPECT_TRUE(ShowsLogoAt(screen.get(), c.w, c.h, c.x, c.y));
        EXPECT_EQ(screen->locked, 0u) << "the window is left locked";
        ASSERT_EQ(g_updates.size(), 1u);
        EXPECT_EQ(g_updates[0].surface, screen.get());
        EXPECT_EQ(g_updates[0].x, 0);
        EXPECT_EQ(g_updates[0].y, 0);
        EXPECT_EQ(g_updates[0].w, 0u) << "the whole window is presented";
        EXPECT_EQ(g_updates[0].h, 0u);
    }
}

TEST(BlitLogo, EdgesOfTheVisiblePart)
{
    struct Probe {
        int wx, wy;
        bool black;
        int lx, ly;  // logo pixel shown when not black
    };
    struct Case {
        int w, h;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {256,
         128,
         {{8, 56, false, 0, 0},
          {239, 56, false, 231, 0},
          {239, 183, false, 231, 127},
          {7, 100, true, 0, 0},
          {100, 55, true, 0, 0},
          {100, 184, true, 0, 0},
          {0, 0, true, 0, 0},
          {239, 239, true, 0, 0}}},
        {300,
         240,
         {{30, 0, false, 0, 0},
          {239, 0, false, 209, 0},
          {239, 239, false, 209, 239},
          {29, 120, true, 0, 0}}},
        {239, 240, {{0, 0, false, 0, 0}, {238, 239, false, 238, 239}, {239, 0, true, 0, 0}}},
        {720, 240, {{239, 0, true, 0, 0}, {120, 120, true, 0, 0}}},
    };
    SurfacePtr screen = MakeSurface(32, 240, 240);
    ASSERT_NE(screen, nullptr);
    for (const Case &c : cases) {
        SurfacePtr logo = PatternLogo(c.w, c.h);
        ASSERT_NE(logo, nullptr);
        std::memset(screen->pixels, 0x5A, static_cast<size_t>(screen->pitch * screen->h));
        BlitLogo(screen.get(), Rect(240, 240), logo.get(), Rect(c.w, c.h));
        for (const Probe &p : c.probes) {
            SCOPED_TRACE(testing::Message()
                         << c.w << "x" << c.h << " logo, window (" << p.wx << ", " << p.wy << ")");
            EXPECT_EQ(Hex(ReadPixel(screen.get(), p.wx, p.wy)),
                      Hex(p.black ? 0u : LogoPixel(p.lx, p.ly)));
        }
    }
}

TEST(CompiledInLogo, DecodesTo256By128AndFillsRows56To183)
{
    SurfacePtr image(LogoDecode());
    ASSERT_NE(image, nullptr) << IMG_GetError();
    EXPECT_EQ(image->w, 256);
    EXPECT_EQ(image->h, 128);
    EXPECT_EQ(image->format->palette, nullptr) << "more than 256 colours decode without palette";

    const SDL_PixelFormat *f = image->format;
    SurfacePtr screen(SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 240, f->BitsPerPixel, f->Rmask,
                                           f->Gmask, f->Bmask, f->Amask));
    ASSERT_NE(screen, nullptr);
    std::memset(screen->pixels, 0x5A, static_cast<size_t>(screen->pitch * screen->h));
    BlitLogo(screen.get(), Rect(240, 240), image.get(), Rect(256, 128));

    const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) {
            const bool inside = x >= 8 && y >= 56 && y < 184;
            const Uint32 want = inside ? ReadPixel(image.get(), x - 8, y - 56) : black;
            if (ReadPixel(screen.get(), x, y) != want && ++wrong <= 6)
                ADD_FAILURE() << "window (" << x << ", " << y
                              << "): " << Hex(ReadPixel(screen.get(), x, y)) << ", expected "
                              << Hex(want);
        }
    EXPECT_EQ(wrong, 0);
}

// ---- Palette adoption ----

// Three colours, so SDL_image gives it a palette of three entries.
const char *const kTinyXpm[] = {
    "4 2 3 1", "a c #102030", "b c #405060", "c c #708090", "abca", "cbab",
};

SurfacePtr PalettedScreen()
{
    SurfacePtr s = MakeSurface(8, 4, 4);
    if (s != nullptr) {
        std::vector<SDL_Color> grey(256, SDL_Color{9, 9, 9, 0});
        SDL_SetColors(s.get(), grey.data(), 0, 256);
    }
    return s;
}

TEST(LogoAdoptPalette, PalettedScreenTakesThePictureColoursFromEntryZero)
{
    SurfacePtr image(IMG_ReadXPMFromArray(const_cast<char **>(kTinyXpm)));
    ASSERT_NE(image, nullptr) << IMG_GetError();
    const SDL_Palette *own = image->format->palette;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->ncolors, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(own->colors[i].r, 9) << "the picture's colours must differ from the screen's";
    SurfacePtr screen = PalettedScreen();
    ASSERT_NE(screen, nullptr);

    LogoAdoptPalette(screen.get(), image.get());

    const SDL_Palette *pal = screen->format->palette;
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const SDL_Color want = i < 3 ? own->colors[i] : SDL_Color{9, 9, 9, 0};
        EXPECT_EQ(pal->colors[i].r, want.r);
        EXPECT_EQ(pal->colors[i].g, want.g);
        EXPECT_EQ(pal->colors[i].b, want.b);
        if (HasFailure())
            break;
    }
}

TEST(LogoAdoptPalette, NothingChangesUnlessBothSidesHavePalettes)
{
    SurfacePtr deep = MakeSurface(32, 4, 2);
    ASSERT_NE(deep, nullptr);
    SurfacePtr screen = PalettedScreen();
    ASSERT_NE(screen, nullptr);
    LogoAdoptPalette(screen.get(), deep.get());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(screen->format->palette->colors[i].r, 9) << "entry " << i;

    SurfacePtr image(IMG_ReadXPMFromArray(const_cast<char **>(kTinyXpm)));
    ASSERT_NE(image, nullptr);
    SurfacePtr deep_screen = MakeSurface(32, 4, 4);
    ASSERT_NE(deep_screen, nullptr);
    LogoAdoptPalette(deep_screen.get(), image.get());
    EXPECT_EQ(deep_screen->format->palette, nullptr);
}

}  // namespace
