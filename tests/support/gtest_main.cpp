// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in tests' main: GoogleTest's, but where VPGLS_TEST_SKIPPED_STATUS is set (CTest's
// entries), a run that passed with cases skipped ends with that status, which CTest shows as
// skipped; a run with a failure still fails.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const char *skipped_status = std::getenv("VPGLS_TEST_SKIPPED_STATUS");
    if (status == 0 && skipped_status != nullptr &&
        ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return std::atoi(skipped_status);
    return status;
}
