// The container belongs to the thread that made it.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <thread>

namespace state {
namespace {

const Provider<int> answer{"answer", [](Ref) { return 42; }};

TEST(StateThreadDeathTest, UsingTheContainerOffItsThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ContainerFixture f;
  EXPECT_EQ(f.container.read(answer), 42);
  EXPECT_DEATH(
      {
        std::thread other([&] { (void)f.container.read(answer); });
        other.join();
      },
      "used off the thread that created it");
}

}  // namespace
}  // namespace state
