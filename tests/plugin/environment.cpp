// SPDX-License-Identifier: GPL-2.0-or-later
// Reports, at the end of the run, how often the X server refused a start-up's connection.
#include <gtest/gtest.h>

#include <cstdio>

#include "host.h"

namespace {

class ConnectionRetries : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::printf("X connection refusals retried: %d\n", Host::connection_retries());
    }
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new ConnectionRetries);

}  // namespace
