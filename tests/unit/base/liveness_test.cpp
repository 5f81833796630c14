// Liveness tokens: live while their owner's lifetime lasts and every added condition holds.
#include "platform/base/liveness.h"

#include <gtest/gtest.h>

#include <memory>

namespace base {
namespace {

// Covers both ways a lifetime finishes, an explicit end() and the destruction of its owner.
TEST(BaseLiveness, EndsWithItsLifetimeAndNeverRevives) {
  auto lifetime = std::make_unique<Lifetime>();
  const Liveness before = lifetime->liveness();
  EXPECT_TRUE(before);

  lifetime->end();
  EXPECT_FALSE(before) << "end() ends the tokens taken so far";
  EXPECT_FALSE(lifetime->liveness()) << "and every later one";
  EXPECT_TRUE(lifetime->hasEnded());

  auto other = std::make_unique<Lifetime>();
  const Liveness copy = other->liveness();
  const Liveness copied = copy;
  // The tokens are read after the owner is gone, so they must not depend on the Lifetime object
  // itself still existing.
  other.reset();
  EXPECT_FALSE(copy);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(Liveness()) << "a default token is never live";
}

// All conditions must hold at the same time, and they are asked afresh on each check, so a token
// can turn false and live again while its lifetime lasts.
TEST(BaseLiveness, ConditionsJoinAndAreNotAskedOnceTheOwnerIsGone) {
  auto lifetime = std::make_unique<Lifetime>();
  bool sameUser = true;
  bool sameBuild = true;
  int asked = 0;
  const Liveness live = lifetime->liveness()
                            .andWhile([&] {
                              ++asked;
                              return sameUser;
                            })
                            .andWhile([&] { return sameBuild; });
  EXPECT_TRUE(live);
  sameBuild = false;
  EXPECT_FALSE(live);
  sameBuild = true;
  sameUser = false;
  EXPECT_FALSE(live);
  sameUser = true;
  EXPECT_TRUE(live);
  EXPECT_TRUE(lifetime->liveness()) << "a condition binds only the token it was added to";

  lifetime.reset();
  // The checks above raised the counter. Staying at 0 now shows that the dead lifetime is decided
  // first, which matters when a condition captures state that died with the owner.
  asked = 0;
  EXPECT_FALSE(live);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace base
