// Every behaviour suite first makes sure the ldexp it calls is the shared library's: a
// test run that silently exercised the C library's would prove nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "observe.h"

namespace {

class LinkedLdexpIsOurs : public testing::Environment {
 public:
  void SetUp() override {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(ldexp_selftest::ldexp_fn), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    ASSERT_NE(std::strstr(info.dli_fname, "libldexp.so"), nullptr)
        << "ldexp resolves to " << info.dli_fname << ", not to libldexp";
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new LinkedLdexpIsOurs);
  return RUN_ALL_TESTS();
}
