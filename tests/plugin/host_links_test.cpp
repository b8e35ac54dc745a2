// SPDX-License-Identifier: GPL-2.0-or-later
// The GLib main loop is taken only in a GTK program: this host has GLib's idle calls (defined
// and exported here, as a library that uses GLib without GTK would bring them) but no gtk_main,
// so nothing ever runs an idle callback, and the disable request must be made at once.
#include <gtest/gtest.h>

#include <atomic>

#include "host.h"
#include "host_test_util.h"

namespace {

std::atomic<int> idle_adds{0};

}  // namespace

extern "C" {
unsigned g_idle_add(int (*)(void *), void *)
{
    return static_cast<unsigned>(idle_adds.fetch_add(1) + 1);  // never run: no main loop
}
int g_source_remove(unsigned)
{
    return 1;
}
}

namespace {

TEST(HostWithoutGtk, GetsTheRequestAtOnceThoughGlibIsThere)
{
    Host host;
    ArmFault(Fault::kWindow);
    EXPECT_EQ(host.Init(), ErrorLine(FaultInfo(Fault::kWindow).message));
    EXPECT_EQ(host.disables(), 1) << "the request waits for a main loop that never runs";
    EXPECT_EQ(idle_adds.load(), 0);
}

}  // namespace
