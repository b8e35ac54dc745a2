// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's logo screen against the host kit's picture model: the placement, the blit onto
// a black window at 8, 16 and 32 bits, the compiled-in picture itself; and palette adoption.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "logo.h"
#include "picture_model.h"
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

using vpgls_test::MakeSurface;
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

// The placement over a sweep of logo sizes, small, odd, larger than the window and as large as
// 16 bits go, in windows of even, odd and unequal sizes.
TEST(LogoPlacement, TheModelsCornerForEverySize)
{
    std::vector<int> sizes;
    for (int n = 0; n <= 800; ++n)
        sizes.push_back(n);
    for (int n : {32767, 32768, 40000, 65534, 65535})
        sizes.push_back(n);
    const struct {
        int w, h;
    } windows[] = {{240, 240}, {241, 239}, {1, 1}, {100, 300}};
    for (const auto &win : windows) {
        const SDL_Rect screen = Rect(win.w, win.h);
        for (int n : sizes) {
            const int other = sizes[sizes.size() - 1 - static_cast<size_t>(n % sizes.size())];
            const SDL_Rect r = LogoPlacement(screen, Rect(n, other));
            const PicturePoint want = LogoCorner(win.w, win.h, n, other);
            ASSERT_EQ(r.x, want.x) << win.w << "x" << win.h << " window, " << n << "x" << other;
            ASSERT_EQ(r.y, want.y) << win.w << "x" << win.h << " window, " << n << "x" << other;
            ASSERT_EQ(r.w, 0);
            ASSERT_EQ(r.h, 0);
        }
    }
}

// A window of each depth the plug-in meets; 8 bits with a palette of 3-3-2 colours.
SurfacePtr Screen(int bits)
{
    SurfacePtr s = MakeSurface(bits, 240, 240);
    if (s != nullptr && bits == 8) {
        std::vector<SDL_Color> c(256);
        for (int i = 0; i < 256; ++i)
            c[static_cast<size_t>(i)] = {static_cast<Uint8>((i >> 5) * 255 / 7),
                                         static_cast<Uint8>((i >> 2 & 7) * 255 / 7),
                                         static_cast<Uint8>((i & 3) * 255 / 3), 0};
        SDL_SetColors(s.get(), c.data(), 0, 256);
    }
    return s;
}

testing::AssertionResult SameAsModel(SDL_Surface *screen, const Picture &want)
{
    std::string first;
    const long differ = DiffPixels(ReadSurface(screen), want, &first);
    if (differ == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differ << " pixel(s) differ, first at " << first;
}

class LogoScreen : public testing::TestWithParam<int> {};

// The logo converted to the window's format, as start-up does, then shown: a black window, the
// logo at its place, presented once as a whole.
TEST_P(LogoScreen, BlitLogoPaintsTheModelsPictureAndPresentsItOnce)
{
    SurfacePtr screen = Screen(GetParam());
    ASSERT_NE(screen, nullptr);
    const struct {
        int w, h;
    } sizes[] = {{240, 240}, {100, 50},  {239, 240}, {241, 239},   {1, 1},    {256, 128},
                 {300, 240}, {300, 100}, {720, 240}, {1000, 1000}, {16000, 1}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " logo");
        SurfacePtr pattern = PatternLogo(size.w, size.h);
        ASSERT_NE(pattern, nullptr);
        SurfacePtr logo(SDL_ConvertSurface(pattern.get(), screen->format, SDL_SWSURFACE));
        ASSERT_NE(logo, nullptr);
        std::memset(screen->pixels, 0x5A, static_cast<size_t>(screen->pitch * screen->h));
        g_updates.clear();

        BlitLogo(screen.get(), Rect(240, 240), logo.get(), Rect(size.w, size.h));

        EXPECT_TRUE(SameAsModel(screen.get(),
                                PaintLogo(screen->format, 240, 240, ReadSurface(logo.get()))));
        EXPECT_EQ(screen->locked, 0u) << "the window is left locked";
        ASSERT_EQ(g_updates.size(), 1u);
        EXPECT_EQ(g_updates[0].surface, screen.get());
        EXPECT_EQ(g_updates[0].x, 0);
        EXPECT_EQ(g_updates[0].y, 0);
        EXPECT_EQ(g_updates[0].w, 0u) << "the whole window is presented";
        EXPECT_EQ(g_updates[0].h, 0u);
    }
}

// The compiled-in picture, decoded, converted and shown as start-up does, is the model's logo
// screen of the logo file.
TEST_P(LogoScreen, CompiledInLogoIsTheModelsLogoScreen)
{
    SurfacePtr image(LogoDecode());
    ASSERT_NE(image, nullptr) << IMG_GetError();
    EXPECT_EQ(image->w, 256);
    EXPECT_EQ(image->h, 128);
    EXPECT_EQ(image->format->palette, nullptr) << "more than 256 colours decode without palette";
    SurfacePtr screen = Screen(GetParam());
    ASSERT_NE(screen, nullptr);
    SurfacePtr logo(SDL_ConvertSurface(image.get(), screen->format, SDL_SWSURFACE));
    ASSERT_NE(logo, nullptr);
    LogoAdoptPalette(screen.get(), image.get());
    std::memset(screen->pixels, 0x5A, static_cast<size_t>(screen->pitch * screen->h));
    BlitLogo(screen.get(), Rect(240, 240), logo.get(), Rect(256, 128));
    const Picture want = ExpectedLogoScreen(VPGLS_LOGO_FILE, screen.get());
    ASSERT_EQ(want.w, 240) << VPGLS_LOGO_FILE << ": " << IMG_GetError();
    EXPECT_TRUE(SameAsModel(screen.get(), want));
}

INSTANTIATE_TEST_SUITE_P(Depths, LogoScreen, testing::Values(8, 16, 32),
                         [](const testing::TestParamInfo<int> &p) {
                             return vpgls_test::BitsName(p.param);
                         });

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
