// SPDX-License-Identifier: GPL-2.0-or-later
// Reports, at the end of the run, how often the X server refused a connection: a start-up's,
// and the test's own client's.
#include <gtest/gtest.h>

#include <cstdio>

#include "host.h"
#include "x_events.h"

namespace {

class ConnectionRetries : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::printf("X connection refusals retried: %d (start-ups), %d (the test's own client)\n",
                    Host::connection_retries(), TestXConnectionRetries());
    }
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new ConnectionRetries);

}  // namespace
