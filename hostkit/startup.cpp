// SPDX-License-Identifier: GPL-2.0-or-later
// The start-up fault table, the error lines, the hosts' block and the X refusal rule.
#include "startup.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds the exact lines a failed start-up leaves on stderr and compares captured text with them.
// RefusedByX joins kLinePrefix to the kSdlInit message of kStartupFaults and wants the whole text
// equal, so a changed word in either ends the retry in PluginHost::Init.
constexpr char kLinePrefix[] = "Vendrake Pairglass - vpgls " VPGLS_VERSION ": ";

}  // namespace

const StartupFault kStartupFaults[kStartupFaultCount] = {
    {Fault::kSdlInit, "sdl-init", "Unable to initialize SDL.\n", false},
    {Fault::kVideoInfo, "video-info", "Unable to read your video settings.\n", false},
    {Fault::kWindow, "window", "Failed to open plugin window.\n", false},
    {Fault::kLogoDecode, "logo-decode", "Couldn't load logo picture.\n", false},
    {Fault::kLogoConvert, "logo-convert", "Couldn't load logo picture.\n", false},
    {Fault::kAlloc, "history", "Out of memory. Disabling Vendrake Pairglass.\n", true},
    {Fault::kMutex, "mutex", "Unable to create mutex.\n", true},
    {Fault::kThread, "thread", "Unable to create worker thread.\n", true},
};

const char kEntryMessage[] = "Trouble with allocating memory for linked list entry.\n";

const StartupFault &FaultInfo(Fault fault)
{
    for (const StartupFault &f : kStartupFaults)
        if (f.fault == fault)
            return f;
    // A fault without a row gets the first one, kSdlInit.
    return kStartupFaults[0];
}

std::string ErrorLine(const char *message)
{
    return std::string(kLinePrefix) + message;
}

void FillBlock(gint16 block[kPcmChannels][kPcmSamples], gint16 left, gint16 right)
{
    for (int i = 0; i < kPcmSamples; ++i) {
        // Only sample 0 carries the caller's values: left 100 and right 200 give 100, -1, -2 and
        // 200, 1, 2, so the two channels stay distinguishable.
        block[0][i] = static_cast<gint16>(i == 0 ? left : -i);
        block[1][i] = static_cast<gint16>(i == 0 ? right : i);
    }
}

bool DisplayIsX11()
{
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

bool RefusedByX(const std::string &text, bool sdl_init_fault_fired)
{
    // Equality, not a search: one further line in text makes this false.
    return DisplayIsX11() && !sdl_init_fault_fired &&
           text == ErrorLine(FaultInfo(Fault::kSdlInit).message);
}
