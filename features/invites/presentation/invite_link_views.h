#pragma once

#include "features/invites/domain/invite_link.h"

#include <QDateTime>
#include <QLabel>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QPushButton;

namespace larkspan {

class BusyButtonLabel;
struct LarkTextStyle;

// A plain-text line that wraps, in `style`: the text of the invite cards, rows and dialog.
QLabel* wrappedText(QWidget* parent, const LarkTextStyle& style, const QString& text = {});

// A card's overline: the text upper-cased in the overline style and the link colour, read out as given.
class CardOverline final : public QLabel {
  Q_OBJECT

 public:
  explicit CardOverline(const QString& text, QWidget* parent = nullptr);
  void setOverline(const QString& text);
};

// "−", the value and "+": one accessible node "People who can join" whose value is the number, with an
// increase or decrease action only while that step is possible.
class CapStepper final : public QWidget {
  Q_OBJECT

 public:
  CapStepper(std::function<void()> onDecrease, std::function<void()> onIncrease, QWidget* parent = nullptr);

  void display(qint64 value, qint64 maximum, bool enabled);
  qint64 value() const { return value_; }
  bool canDecrease() const { return enabled_ && value_ > 1; }
  bool canIncrease() const { return enabled_ && value_ < maximum_; }
  void decrease();
  void increase();
  QPushButton* minusButton() const { return minus_; }
  QPushButton* plusButton() const { return plus_; }

 private:
  std::function<void()> onDecrease_, onIncrease_;
  qint64 value_ = 1;
  qint64 maximum_ = 1;
  bool enabled_ = false;
  QPushButton* minus_;
  QLabel* number_;
  QPushButton* plus_;
};

// One of the member's invite links: use count and state line, and for an active link Copy, Email and Turn
// off. The buttons go under the text when the row is too narrow for both.
class InviteLinkRow final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const InviteLink&)> copy, email, turnOff;
  };

  InviteLinkRow(Actions actions, QWidget* parent = nullptr);

  void display(const InviteLink& link, const QDateTime& now, bool revoking);
  // What assistive technology reads for the link: "link made <day>, <uses> of <cap> accepted".
  static QString description(const InviteLink& link);
  // The muted line under the use count, by the link's state.
  static QString detailLine(const InviteLink& link, InviteLinkState state);

  const InviteLink& link() const { return link_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* emailButton() const { return email_; }
  QPushButton* turnOffButton() const { return turnOff_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange();

  Actions actions_;
  InviteLink link_;
  QBoxLayout* outer_;
  QLabel* anonymous_;
  QLabel* uses_;
  QLabel* detail_;
  QWidget* buttons_;
  QPushButton* copy_;
  QPushButton* email_;
  QPushButton* turnOff_;
  BusyButtonLabel* turnOffLabel_;
};

}  // namespace larkspan
