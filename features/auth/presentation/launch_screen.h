#pragma once

#include "features/invites/domain/membership.h"
#include "platform/base/scheduler.h"
#include "platform/state/consumer_widget.h"
#include "platform/state/stream_provider.h"

#include <QLabel>
#include <QPushButton>

namespace larkspan {

class InlineError;

// Which sources failed at the last build, for "Try again".
struct LaunchFailures {
  bool auth = false;
  bool membership = false;
  bool profile = false;
  bool authHasValue = true;  // the auth state produced a value (it may be failing since)
};

// What "Try again" makes the container read again.
struct LaunchRetry {
  bool auth = false;
  bool membership = false;
  bool profile = false;
  friend bool operator==(const LaunchRetry&, const LaunchRetry&) = default;
};
LaunchRetry launchRetryFor(const LaunchFailures& failures);

// The page while the gate cannot yet tell where the signed-in person belongs: "Larkspan", then after
// 10 seconds, or at once when a source failed, a notice with "Try again" and "Sign out". It never navigates
// by itself when loading ends.
class LaunchScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kSlowAfter{10};

  // `membership`: the signed-in account's membership (its definition lives with its data).
  LaunchScreen(state::ProviderContainer& container,
               const state::StreamProvider<std::optional<Membership>>& membership, QString signIn,
               QWidget* parent = nullptr);

  bool isSlow() const { return slow_; }
  QWidget* notice() const { return notice_; }
  InlineError* failureRow() const { return failure_; }
  QLabel* slowLine() const { return slowLine_; }
  QPushButton* tryAgainButton() const { return tryAgain_; }
  QPushButton* signOutButton() const { return signOut_; }
  QWidget* brand() const { return brand_; }

 protected:
  void build() override;

 private:
  void startWaiting();
  void tryAgain();
  QCoro::Task<void> signOut();

  const state::StreamProvider<std::optional<Membership>>& membership_;
  QString signIn_;
  bool slow_ = false;
  LaunchFailures lastFailures_;
  base::ScheduledTask timer_;
  QWidget* brand_;
  QWidget* notice_;
  InlineError* failure_;
  QLabel* slowLine_;
  QPushButton* tryAgain_;
  QPushButton* signOut_;
};

}  // namespace larkspan
