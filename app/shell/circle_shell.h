#pragma once

#include "app/shell/shell_parts.h"
#include "core/widgets/segmented_control.h"
#include "features/calls/domain/call_kind.h"
#include "platform/router/shell_context.h"
#include "platform/state/consumer_widget.h"

#include <QPointer>
#include <QString>
#include <QTabBar>

#include <array>
#include <functional>
#include <optional>

class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace larkspan {

class CircleCover;
class FocusRing;

// The three tabs of a circle, in order.
class CircleTab {
 public:
  enum Value { chat, gallery, activity };

  constexpr CircleTab(Value value = chat) : value_(value) {}  // NOLINT: a tab reads as its value

  static const std::array<CircleTab, 3>& all();
  // The first tab (in order) whose location for the circle equals the path or is followed in it by "/" and
  // more; chat when none is (and for an empty circle id).
  static CircleTab forPath(const QString& circleId, const QString& path);

  constexpr Value value() const { return value_; }
  constexpr int index() const { return static_cast<int>(value_); }
  QString label() const;
  // The tab's location for the circle; the circle id must not be empty.
  QString location(const QString& circleId) const;

  constexpr operator Value() const { return value_; }  // NOLINT: for switch and ==

 private:
  Value value_;
};

// A circle's cover, title and counts. The title is the direct partner's name once their profile is there,
// else the circle's name, else "Loading circle…" or "Circle unavailable"; the counts line is empty without a
// circle.
class CircleHeading final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleHeading(state::ProviderContainer& container, QString circleId, bool wide, QWidget* parent = nullptr);

  QString title() const;
  QString counts() const;
  void setWide(bool wide);

 protected:
  void build() override;

 private:
  void applyStyles();

  QString circleId_;
  bool wide_;
  CircleCover* cover_;
  ShellText* title_;
  ShellText* counts_;
};

// The voice and video call buttons of a direct circle where calls are supported; nothing otherwise. Each
// press opens the call route with a fresh call id.
class CallButtons final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CallButtons(state::ProviderContainer& container, QString circleId, QWidget* parent = nullptr);

  QToolButton* voiceButton() const { return voice_; }
  QToolButton* videoButton() const { return video_; }
  bool isOffered() const { return partner_.has_value(); }

  void startCall(CallKind kind);

 protected:
  void build() override;

 private:
  QString circleId_;
  std::optional<QString> partner_;
  QToolButton* voice_;
  QToolButton* video_;
};

// Opens the circle's details; enabled only while the circle is loaded.
class CircleDetailsButton final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleDetailsButton(state::ProviderContainer& container, QString circleId, QWidget* parent = nullptr);

  QToolButton* button() const { return button_; }

 protected:
  void build() override;

 private:
  QString circleId_;
  QToolButton* button_;
};

// The wide layout's tab bar: one 36-high tab per CircleTab, aligned to the start with the heading. The bar's
// index follows the selected tab given to it; a tap or key press on a tab asks for that tab. The bar takes
// focus as a whole; its FocusRing marks the current tab's label with room on either side.
class CircleTabBar final : public QWidget {
  Q_OBJECT

 public:
  CircleTabBar(CircleTab selected, std::function<void(CircleTab)> onSelect, QWidget* parent = nullptr);

  QTabBar* tabBar() const { return bar_; }
  FocusRing* focusRing() const { return ring_; }
  CircleTab selectedTab() const;
  void setSelectedTab(CircleTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect ringArea() const;

  QTabBar* bar_;
  FocusRing* ring_;
  std::function<void(CircleTab)> onSelect_;
  bool updating_ = false;
};

// The frame of one circle: heading, call and details buttons, the three tabs and their content (the circle
// navigator). Wide: heading with the tab bar below and the buttons at the top end. Narrow: a 48-high app
// bar (with a back button when a page lies beneath) and a segmented control of the tabs. It follows the
// shell context for the selected tab; the circle id is fixed for its life (the router builds a new shell
// for another circle).
class CircleShell : public QWidget {
  Q_OBJECT

 public:
  CircleShell(state::ProviderContainer& container, router::ShellContext& context, QWidget* parent = nullptr);

  const QString& circleId() const { return circleId_; }
  CircleTab selectedTab() const { return selected_; }
  bool isWideLayout() const { return wide_; }

  // Goes to the tab's location for this circle, replacing the circle navigator's page.
  void goTab(CircleTab tab);

  // The circle navigator, inside an accessibility container of its own.
  QWidget* tabContent() const { return content_; }

  CircleHeading* heading() const { return heading_; }
  CallButtons* callButtons() const { return callButtons_; }
  CircleDetailsButton* detailsButton() const { return detailsButton_; }
  CircleTabBar* tabBar() const { return tabBar_; }
  SegmentedControl<CircleTab>* segmentedControl() const { return segments_; }
  QToolButton* backButton() const { return back_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followState();
  void applyLayout(bool wide);
  void applyTabOrder();
  void placeActions();
  void updateBackButton();

  QPointer<router::ShellContext> context_;
  QString circleId_;
  CircleTab selected_;
  bool wide_ = false;

  QWidget* wideHeader_;
  QHBoxLayout* appBarLayout_;
  QWidget* appBar_;
  QToolButton* back_;
  CircleHeading* heading_;
  QWidget* actions_;
  CallButtons* callButtons_;
  CircleDetailsButton* detailsButton_;
  CircleTabBar* tabBar_;
  QWidget* segmentsRow_;
  SegmentedControl<CircleTab>* segments_;
  QWidget* content_;
};

}  // namespace larkspan
