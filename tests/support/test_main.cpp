// Every behaviour suite first makes sure the ldexp it calls is the shared library's: a
// test run that silently exercised the C library's would prove nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "observe.h"

namespace {

class LinkedLdexpIsOurs : public testing::Environment {
 public:
  void SetUp() override {
    const char* file = ldexp_selftest::ldexp_file();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(std::strstr(file, "libldexp.so"), nullptr)
        << "ldexp resolves to " << file << ", not to libldexp";
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new LinkedLdexpIsOurs);
  return RUN_ALL_TESTS();
}
