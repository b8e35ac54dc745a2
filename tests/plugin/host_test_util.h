// SPDX-License-Identifier: GPL-2.0-or-later
// Shared expectations of the window tests: the logo as the window should show it, waits. The
// error lines and the pictures come from the host kit (startup.h, picture_model.h).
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
#include "picture_model.h"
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

// The 240 x 240 logo screen of the current window: black, the logo at (8, 56), its right 24
// columns cut off (the host kit's model).
inline Picture ExpectedLogoScreen(const char *file)
{
    const Picture screen = ExpectedLogoScreen(std::string(file), Window());
    EXPECT_NE(screen.w, 0) << "no window, or " << file << " does not decode: " << IMG_GetError();
    return screen;
}

// The pixels where two pictures differ, counted, with the first (the host kit's comparison).
inline ::testing::AssertionResult SamePixels(const Picture &actual, const Picture &expected)
{
    std::string first;
    const long differ = DiffPixels(actual, expected, &first);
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
