// errno is per thread: threads hitting range errors never disturb threads that do not.
#include <gtest/gtest.h>

#include "self_test.h"

namespace {

TEST(Threads, EachSeesOnlyItsOwnErrno) { EXPECT_EQ(ldexp_selftest::errno_across_threads(8, 20000), 0); }

}  // namespace
