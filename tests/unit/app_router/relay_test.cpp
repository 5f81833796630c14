/*
 * Checks a relay that stands between incoming gate statuses and a ValueNotifier, with a FramePhase
 * to tell it whether a frame is being built. Outside a frame a status reaches the notifier at
 * once. Inside one it is held until the frame's Scope ends, and then only the latest is delivered.
 * The tests open and close that Scope by hand, so the closing brace is the moment of delivery.
 */
#include "app/router/app_router.h"

#include "tests/unit/app_router/gate_sources.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using S = AuthGateStatus;

class AuthGateRelayTest : public ::testing::Test {
 protected:
  AuthGateRelayTest() {
    source->addListener([this] { heard.push_back(source->value()); });
  }

  std::shared_ptr<router::FramePhase> phase = std::make_shared<router::FramePhase>();
  std::shared_ptr<router::ValueNotifier<S>> source = std::make_shared<router::ValueNotifier<S>>(S::unknown);
  // Takes phase and source, so it must stay declared below both: members are initialised in
  // declaration order.
  std::shared_ptr<AuthGateRelay> relay = std::make_shared<AuthGateRelay>(phase, source);
  std::vector<S> heard;
};

TEST_F(AuthGateRelayTest, OutsideAFrameEachStatusGoesStraightThrough) {
  EXPECT_FALSE(isBuildingFrame(phase.get()));
  relay->receive(S::signedOut);
  relay->receive(S::signedOut);  // the same value again is no change
  relay->receive(S::ready);
  EXPECT_EQ(heard, (std::vector<S>{S::signedOut, S::ready}));
}

TEST_F(AuthGateRelayTest, ChangesDuringAFrameArriveOnceAfterItAsTheLast) {
  {
    router::FramePhase::Scope frame(*phase);
    EXPECT_TRUE(isBuildingFrame(phase.get()));
    relay->receive(S::signedOut);
    relay->receive(S::needsVerification);
    EXPECT_TRUE(heard.empty());
  }
  EXPECT_EQ(heard, std::vector<S>{S::needsVerification});
  EXPECT_EQ(relay->latest(), S::needsVerification);

  // The next frame gets a callback of its own.
  {
    router::FramePhase::Scope frame(*phase);
    relay->receive(S::ready);
  }
  EXPECT_EQ(heard, (std::vector<S>{S::needsVerification, S::ready}));
}

TEST_F(AuthGateRelayTest, NothingArrivesOnceDisposed) {
  {
    router::FramePhase::Scope frame(*phase);
    relay->receive(S::ready);
    relay->dispose();
  }
  // Covers the direct path too; the status held in the frame above must be dropped as well.
  relay->receive(S::signedOut);
  EXPECT_TRUE(heard.empty());
}

TEST_F(AuthGateRelayTest, ARelayGoneBeforeTheFrameEndsIsForgotten) {
  {
    router::FramePhase::Scope frame(*phase);
    relay->receive(S::ready);
    // A delivery is still pending here, so the end of the frame has to cope with the relay being
    // gone.
    relay.reset();
  }
  EXPECT_TRUE(heard.empty());
}

TEST(IsBuildingFrameTest, FalseWithoutAPhase) {
  EXPECT_FALSE(isBuildingFrame(nullptr));
}

}  // namespace
}  // namespace larkspan
