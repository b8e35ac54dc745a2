// SPDX-License-Identifier: GPL-2.0-or-later
// What the real window shows, compared with the host kit's picture model: the logo after
// start-up (with a logo of few colours also its palette on paletted windows, and the frames in
// that palette), the empty grid at playback start, frames from fresh blocks up to a full trail,
// the history emptied at playback stop, and nothing drawn after playback stop.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "host.h"
#include "host_test_util.h"

namespace {

constexpr gint16 kFull = -1;  // held as 65535: amplitude 201, the full extent

// A picture of every kind, through the plug-in in the window: the logo.
TEST(LogoScreen, CompiledInLogoAtEightFiftySixWithBlackMargins)
{
    Host host;
    const int presents = Presents().total;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    ASSERT_EQ(Presents().total, presents + 1);
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));
    const Picture shown = LastPresent();
    const Uint32 black = Map(0, 0, 0);
    for (int i = 0; i < 240; ++i) {
        for (int x = 0; x < kLogoX; ++x)
            ASSERT_EQ(shown.at(x, i), black) << x << ", " << i;
        for (int y : {0, 55, 184, 239})
            ASSERT_EQ(shown.at(i, y), black) << i << ", " << y;
    }
}

// On a paletted window the window first takes the decoded logo's palette from entry 0 on, and
// the logo is then converted into it, so that it keeps its own colours; elsewhere the logo is
// converted to the window's format.
TEST(LogoScreen, PalettedWindowTakesTheLogoPalette)
{
    Host host(VPGLS_SMALL_LOGO_PLUGIN_PATH);
    ASSERT_EQ(host.Init(), "");
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_SMALL_LOGO_FILE)));
    const SDL_Palette *window = Window()->format->palette;
    if (window == nullptr)
        GTEST_SKIP() << "the window has no palette at this depth";
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    if (std::string(driver) == "x11" && (Window()->flags & SDL_HWPALETTE) == 0)
        GTEST_SKIP() << "a shared X colormap gets the nearest read-only colours, not the palette";

    SDL_Surface *image = IMG_Load(VPGLS_SMALL_LOGO_FILE);
    ASSERT_NE(image, nullptr);
    const SDL_Palette *logo = image->format->palette;
    ASSERT_NE(logo, nullptr);
    ASSERT_LE(logo->ncolors, window->ncolors);
    for (int i = 0; i < logo->ncolors; ++i) {
        EXPECT_EQ(window->colors[i].r, logo->colors[i].r) << "entry " << i;
        EXPECT_EQ(window->colors[i].g, logo->colors[i].g) << "entry " << i;
        EXPECT_EQ(window->colors[i].b, logo->colors[i].b) << "entry " << i;
    }
    SDL_FreeSurface(image);
}

// The colour tables are mapped after the window took the logo's palette: the frames' colours
// are the nearest in that palette.
TEST(ScopeWindow, FramesInTheLogosPalette)
{
    Host host(VPGLS_SMALL_LOGO_PLUGIN_PATH);
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    host.Start();
    const std::vector<SamplePair> pairs = {{kFull, kFull}, {12000, -20000}, {-300, 9000}};
    for (const SamplePair &p : pairs)
        ASSERT_TRUE(FrameFollows(host, p.first, p.second));
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), pairs)));
    host.Stop();
}

// Two blocks handed over while idle make one entry, the second's, drawn right after the
// start; the next block pushes it into the trail, darkest, under the grid.
TEST(ScopeWindow, GridThenFramesFromFreshBlocks)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    const PresentLog idle = Presents();
    host.Pcm(16250, 32767);  // replaced before the worker sees it
    host.Pcm(kFull, kFull);  // the diagonal (201, -201)
    EXPECT_TRUE(WaitForWorkerPass());
    EXPECT_EQ(Presents().total, idle.total) << "drawn while idle";

    host.Start();
    ASSERT_TRUE(WaitForPresents(idle.total + 2, 2000));
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), {{kFull, kFull}})));

    host.Pcm(kFull, 0);  // left only: straight up along x = 20; the diagonal goes dark
    ASSERT_TRUE(WaitForPresents(idle.total + 3, 2000));
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), {{kFull, kFull}, {kFull, 0}})));
    EXPECT_EQ(Presents().from_other, idle.from_other + 2);
    host.Stop();
}

TEST(ScopeWindow, PlaybackStopEmptiesTheHistory)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    host.Start();
    const int presents = Presents().total;
    host.Pcm(kFull, kFull);
    ASSERT_TRUE(WaitForPresents(presents + 1, 2000));
    host.Stop();
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedLogoScreen(VPGLS_LOGO_FILE)));

    host.Start();
    host.Pcm(kFull, 0);
    ASSERT_TRUE(WaitForPresents(presents + 4, 2000));
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), {{kFull, 0}})))
        << "the entry from before the stop is drawn";
    host.Stop();
}

// Playback start with no fresh block: the empty grid, and no frame follows it.
TEST(ScopeWindow, PlaybackStartShowsTheEmptyGrid)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    const PresentLog idle = Presents();
    host.Start();
    ASSERT_TRUE(WaitForPresents(idle.total + 1, 2000));
    EXPECT_TRUE(WaitForWorkerPass());
    EXPECT_EQ(Presents().total, idle.total + 1) << "a frame without a fresh block";
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedGrid(Window())));
    host.Stop();
}

// 45 blocks, silent ones, equal amplitudes and negative samples among them: the frame of the
// last shows the newest 40, the oldest darkest, over and under the grid as their age gives.
TEST(ScopeWindow, FullTrailOfTheLatestFortyBlocks)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    SKIP_UNLESS_COLOURS_SHOW();
    host.Start();
    std::vector<SamplePair> pairs;
    for (int k = 0; k < 45; ++k) {
        auto left = static_cast<gint16>(k % 9 == 4 ? 100 : k * 1499 - 20000);
        auto right = static_cast<gint16>(k % 9 == 4 ? 300 : 31000 - k * 2203);
        if (k % 11 == 0)  // equal amplitudes, the newest among them
            left = right = SampleForAmplitude(60 + k);
        pairs.emplace_back(left, right);
        ASSERT_TRUE(FrameFollows(host, left, right)) << "block " << k;
    }
    const std::vector<SamplePair> newest(pairs.end() - 40, pairs.end());
    EXPECT_TRUE(SamePixels(LastPresent(), ExpectedFrame(Window(), newest)));
    host.Stop();
}

// After playback stop returns no frame is presented until the next start, however hard
// another thread hands over blocks while start and stop alternate.
TEST(ScopeWindow, NoFrameBetweenStopAndStartUnderFlood)
{
    Host host;
    ASSERT_EQ(host.Init(), "");
    const Picture logo = ExpectedLogoScreen(VPGLS_LOGO_FILE);
    const PresentLog before = Presents();
    DelayOtherLocks(3000);

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        gint16 s = 0;
        while (flooding.load()) {
            host.Pcm(static_cast<gint16>(s * 7), static_cast<gint16>(s * 13));
            ++s;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> pause_ms(0, 25);
    constexpr int kCycles = 40;
    int logo_mismatches = 0;
    for (int i = 0; i < kCycles; ++i) {
        BarOtherPresents(false);
        host.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        host.Stop();
        BarOtherPresents(true);
        if (!SamePixels(LastPresent(), logo))
            ++logo_mismatches;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        if (!SamePixels(ReadSurface(Window()), logo))
            ++logo_mismatches;
    }
    flooding.store(false);
    flood.join();
    BarOtherPresents(false);
    DelayOtherLocks(0);

    const PresentLog after = Presents();
    EXPECT_EQ(after.while_barred, 0);
    EXPECT_EQ(logo_mismatches, 0);
    EXPECT_GT(after.from_other, before.from_other) << "no frame was drawn at all";
}

}  // namespace
