#pragma once

#include "core/desktop/desktop_updates.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

// The offer of an update, above the page it wraps: shown while the state carries a release that the user has
// not put off and no check is running. "Later" hides it for that build only, until the program restarts;
// "Cancel" stops a running download and offers the release again.
class DesktopUpdateBar final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 48;

  // Takes the page as its child; the page fills what the bar leaves.
  DesktopUpdateBar(state::ProviderContainer& container, QWidget* page, QWidget* parent = nullptr);

  static bool isShown(const DesktopUpdateState& state, std::optional<std::int64_t> dismissedBuild);
  static QString text(const DesktopUpdateState& state);

  QWidget* page() const { return page_; }
  bool barVisible() const;
  QString barText() const;
  // What the label shows: the text, cut with an ellipsis to the label's width.
  QString shownText() const;
  std::optional<std::int64_t> dismissedBuild() const { return dismissed_; }
  QPushButton* laterButton() const { return later_; }
  QPushButton* actionButton() const { return action_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void build() override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyLook();
  void paintIcon();
  void elideText();

  QPointer<QWidget> page_;
  QWidget* bar_ = nullptr;
  QLabel* icon_ = nullptr;
  bool iconStale_ = true;  // the icon does not match the look yet
  QLabel* label_ = nullptr;
  QPushButton* later_ = nullptr;
  QPushButton* action_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::optional<std::int64_t> dismissed_;
  std::optional<DesktopRelease> shownRelease_;
};

}  // namespace larkspan
