// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor as the player reads it, and the empty callbacks.
#include <gtest/gtest.h>

#include "host.h"

namespace {

// The description, the channels wanted, the empty configure slot and every operation filled.
TEST(Descriptor, SlotsAsThePlayerReadsThem)
{
    Host host;
    VisPlugin *vp = host.vp();
    EXPECT_STREQ(vp->description, "Vendrake Pairglass");
    EXPECT_EQ(vp->num_pcm_chs_wanted, 2);
    EXPECT_EQ(vp->num_freq_chs_wanted, 0);
    EXPECT_NE(vp->init, nullptr);
    EXPECT_NE(vp->cleanup, nullptr);
    EXPECT_NE(vp->about, nullptr);
    EXPECT_EQ(vp->configure, nullptr);
    EXPECT_NE(vp->playback_start, nullptr);
    EXPECT_NE(vp->playback_stop, nullptr);
    EXPECT_NE(vp->render_pcm, nullptr);
    EXPECT_NE(vp->render_freq, nullptr);
}

}  // namespace
