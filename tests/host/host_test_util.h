// SPDX-License-Identifier: GPL-2.0-or-later
// Shared expectations of the window tests: the logo as the window should show it, waits. The
// error lines come from the host kit (startup.h).
#ifndef VPGLS_HOST_TEST_UTIL_H
#define VPGLS_HOST_TEST_UTIL_H

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host.h"
#include "startup.h"

constexpr int kLogoX = 8;   // (240 - 256) / 2 in magnitude
constexpr int kLogoY = 56;  // (240 - 128) / 2

// Polls done every millisecond until it holds or timeout_ms have passed; done is a reading.
inline bool WaitUntil(const std::function<bool()> &done, int timeout_ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done() && std::chrono::steady_clock::now() <= deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// While playing: hands over a block and waits for the worker's frame of it.
inline bool FrameFollows(Host &host, gint16 left, gint16 right)
{
    const int frames = Presents().from_other;
    host.Pcm(left, right);
    return WaitUntil([&] { return Presents().from_other > frames; });
}

// The logo file decoded and converted by the test itself for the current window.
inline Picture LogoForWindow(const char *file)
{
    SDL_Surface *image = IMG_Load(file);
    EXPECT_NE(image, nullptr) << IMG_GetError();
    if (image == nullptr)
        return {};
    SDL_Surface *converted = SDL_DisplayFormat(image);
    SDL_FreeSurface(image);
    Picture picture = ReadSurface(converted);
    SDL_FreeSurface(converted);
    return picture;
}

// The 240 x 240 logo screen: black, the logo at (8, 56), its right 24 columns cut off.
inline Picture ExpectedLogoScreen(const char *file)
{
    const Picture logo = LogoForWindow(file);
    Picture screen = ReadSurface(Window());
    const Uint32 black = SDL_MapRGB(Window()->format, 0, 0, 0);
    for (int y = 0; y < screen.h; ++y) {
        for (int x = 0; x < screen.w; ++x) {
            const int lx = x - kLogoX;
            const int ly = y - kLogoY;
            const bool inside = lx >= 0 && lx < logo.w && ly >= 0 && ly < logo.h;
            screen.pixels[static_cast<size_t>(y * screen.w + x)] = inside ? logo.at(lx, ly) : black;
        }
    }
    return screen;
}

// Counts the pixels where two pictures differ, and reports the first.
inline ::testing::AssertionResult SamePixels(const Picture &actual, const Picture &expected)
{
    if (actual.w != expected.w || actual.h != expected.h)
        return ::testing::AssertionFailure() << "size " << actual.w << "x" << actual.h << " vs "
                                             << expected.w << "x" << expected.h;
    int differ = 0;
    std::string first;
    for (int y = 0; y < actual.h; ++y) {
        for (int x = 0; x < actual.w; ++x) {
            if (actual.at(x, y) != expected.at(x, y)) {
                if (differ++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                            "): " + std::to_string(actual.at(x, y)) + " instead of " +
                            std::to_string(expected.at(x, y));
            }
        }
    }
    if (differ == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ, first at " << first;
}

inline Uint32 Map(Uint8 r, Uint8 g, Uint8 b)
{
    return SDL_MapRGB(Window()->format, r, g, b);
}

// SDL's dummy driver starts its 8-bit window with an all-black palette: every colour then maps
// to the same pixel value, and a comparison of pictures proves nothing.
inline bool WindowTellsColoursApart()
{
    return Map(255, 255, 255) != Map(0, 0, 0) && Map(255, 255, 0) != Map(0, 255, 0);
}

#define SKIP_UNLESS_COLOURS_SHOW()                                                            \
    do {                                                                                      \
        if (!WindowTellsColoursApart())                                                       \
            GTEST_SKIP() << "the window's palette does not tell the picture's colours apart"; \
    } while (0)

#endif  // VPGLS_HOST_TEST_UTIL_H
