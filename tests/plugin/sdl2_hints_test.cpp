// SPDX-License-Identifier: GPL-2.0-or-later
// SDL 2's software renderer, which the plug-in asks for where SDL 2 is loaded (sdl12-compat):
// only where neither the user, in the environment, nor the program has chosen a renderer. The
// real SDL 2 is loaded here beside classic SDL 1.2, as sdl12-compat loads it, and asked after
// the plug-in's start-up what it would use.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "host.h"

namespace {

constexpr char kRenderDriver[] = "SDL_RENDER_DRIVER";
constexpr char kAcceleration[] = "SDL_FRAMEBUFFER_ACCELERATION";

// SDL 2's hints, looked up in the library; SDL_bool is an int.
struct Sdl2Hints {
    void *library = nullptr;
    int (*set)(const char *, const char *) = nullptr;  // SDL_SetHint: the program's own
    const char *(*get)(const char *) = nullptr;
    void (*clear)() = nullptr;
};

Sdl2Hints LoadSdl2()
{
    Sdl2Hints sdl2;
    sdl2.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (sdl2.library == nullptr)
        return sdl2;
    sdl2.set =
        reinterpret_cast<int (*)(const char *, const char *)>(dlsym(sdl2.library, "SDL_SetHint"));
    sdl2.get = reinterpret_cast<const char *(*)(const char *)>(dlsym(sdl2.library, "SDL_GetHint"));
    sdl2.clear = reinterpret_cast<void (*)()>(dlsym(sdl2.library, "SDL_ClearHints"));
    return sdl2;
}

struct HintCase {
    const char *name;
    bool in_environment;  // the user chose opengl and acceleration
    bool by_program;      // the program did, with SDL_SetHint
    const char *driver;   // what SDL 2 then uses
    const char *acceleration;
};

// clang-format off
const HintCase kHintCases[] = {
    {"NoneChosen",         false, false, "software", "0"},
    {"ChosenByTheUser",    true,  false, "opengl",   "1"},
    {"ChosenByTheProgram", false, true,  "opengl",   "1"},
};
// clang-format on

void PrintTo(const HintCase &c, std::ostream *os)
{
    *os << c.name;
}

class SoftwareRenderer : public ::testing::TestWithParam<HintCase> {};

TEST_P(SoftwareRenderer, AskedForOnlyWhereNoneWasChosen)
{
    const HintCase &c = GetParam();
    const Sdl2Hints sdl2 = LoadSdl2();
    ASSERT_NE(sdl2.library, nullptr) << "libSDL2-2.0.so.0 (libsdl2-2.0-0): " << dlerror();
    ASSERT_TRUE(sdl2.set != nullptr && sdl2.get != nullptr && sdl2.clear != nullptr);
    if (c.in_environment) {
        setenv(kRenderDriver, "opengl", 1);
        setenv(kAcceleration, "1", 1);
    }
    if (c.by_program) {
        sdl2.set(kRenderDriver, "opengl");
        sdl2.set(kAcceleration, "1");
    }
    {
        Host host;
        ASSERT_EQ(host.Init(), "");
        const char *driver = sdl2.get(kRenderDriver);
        const char *acceleration = sdl2.get(kAcceleration);
        EXPECT_STREQ(driver, c.driver);
        EXPECT_STREQ(acceleration, c.acceleration);
        host.Cleanup();
    }
    unsetenv(kRenderDriver);
    unsetenv(kAcceleration);
    sdl2.clear();
    dlclose(sdl2.library);
}

INSTANTIATE_TEST_SUITE_P(Sdl2, SoftwareRenderer, ::testing::ValuesIn(kHintCases),
                         [](const ::testing::TestParamInfo<HintCase> &c) {
                             return std::string(c.param.name);
                         });

}  // namespace
