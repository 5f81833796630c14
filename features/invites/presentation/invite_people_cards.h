#pragma once

#include "features/invites/domain/invite_link.h"
#include "features/invites/domain/invite_records.h"
#include "features/invites/presentation/invite_people_controller.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class BusyButtonLabel;
class CapStepper;
class CardOverline;
class InlineError;

// How many invites remain in the six-month window, how many are held by people joining, and when the next
// one comes back. Announced when it changes.
class AllowanceSummary final : public QWidget {
  Q_OBJECT

 public:
  explicit AllowanceSummary(QWidget* parent = nullptr);
  void display(const InviteAllowance& allowance);

 private:
  std::optional<InviteAllowance> shown_;
  QLabel* remaining_;
  QLabel* explanation_;
  QLabel* reserved_;
  QLabel* next_;
};

// The next link's set-up: its kind's overline, how many may join (a stepper for a personal link, a number
// field for a group link), how long it works, the create failure and "Create invite link".
class NewLinkForm final : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    InvitePeopleState state;
    qint64 shownCap = 1;
    qint64 maximum = 1;
    qint64 available = 0;
    bool groupAllowed = false;
  };
  struct Actions {
    std::function<void(const QString&)> groupCapChanged;
    std::function<void()> minus, plus, create;
  };

  NewLinkForm(Actions actions, QWidget* parent = nullptr);
  void display(const Fields& fields);

  CapStepper* stepper() const { return stepper_; }
  QLineEdit* groupCapField() const { return groupCap_; }
  QPushButton* createButton() const { return create_; }
  static bool createEnabled(const Fields& fields);

 private:
  Actions actions_;
  bool anonymousShown_ = false;
  bool groupCapTyped_ = false;
  CardOverline* overline_;
  CapStepper* stepper_;
  QWidget* groupCapBox_;
  QLineEdit* groupCap_;
  InlineError* groupCapError_;
  QLabel* lifetime_;
  InlineError* createError_;
  QPushButton* create_;
  BusyButtonLabel* createLabel_;
};

// The link just made: its address to select, who it admits and until when, its use count, and the ways to
// hand it out.
class CreatedLink final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const InviteLink&)> copy, email;
    std::function<void()> makeAnother;
  };

  CreatedLink(Actions actions, QWidget* parent = nullptr);
  void display(const InviteLink& link);
  // "Up to 1 person · works until <day month>", "Up to 3 people · ...".
  static QString capLine(const InviteLink& link);

 private:
  Actions actions_;
  InviteLink link_;
  CardOverline* overline_;
  QLabel* address_;
  QLabel* capLine_;
  QLabel* uses_;
};

// Asks before a link is turned off; true only for "Turn off".
class TurnOffDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit TurnOffDialog(QWidget* parent = nullptr);
};

}  // namespace larkspan
