/*
 * Lowers the process's own soft limit on open files, expects RaiseDescriptorLimit to lift it to
 * the unchanged hard limit, and then restores the old limits for later tests.
 */
#include "app/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace dualserv {
namespace {

TEST(DescriptorLimit, TheSoftLimitRisesToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // Only the soft limit goes down; without privileges a lowered hard limit could not be raised
    // again.
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    RaiseDescriptorLimit();

    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

} // namespace
} // namespace dualserv
