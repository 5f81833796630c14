#pragma once

#include "core/theme/app_theme.h"

#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace larkspan {

// The title style of the invitation pages: display-small in a wide window, headline-large otherwise.
LarkTextStyle inviteTitleStyle(const QWidget* context, bool wide);

// Places a button in a column: at the start in a wide window, stretched in a narrow one.
void addActionTo(QVBoxLayout* column, QWidget* action, bool wide);

// The status block of the invitation pages: the icon in a tile, the title as a heading, the message and the
// detail when given, then the actions in order.
class InviteStatusView : public QWidget {
  Q_OBJECT

 public:
  InviteStatusView(const QIcon& icon, const QString& title, std::optional<QString> message,
                   std::optional<QString> detail, std::vector<QWidget*> actions, bool wide,
                   QWidget* parent = nullptr);

  QString title() const { return title_; }
  QLabel* messageView() const { return message_; }
  QLabel* detailView() const { return detail_; }

 private:
  QString title_;
  QLabel* message_ = nullptr;
  QLabel* detail_ = nullptr;
};

// An outlined button sized like the primary one: at least 44 high in a wide window, 48 and full width in a
// narrow one. No action disables it.
class InviteOutlinedButton : public QPushButton {
  Q_OBJECT

 public:
  InviteOutlinedButton(const QString& label, std::function<void()> onPressed, bool wide,
                       QWidget* parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);

 private:
  std::function<void()> onPressed_;
};

// A text button: flush and at the start in a wide window, ordinary and centred in a narrow one; muted draws
// the label in the muted colour without a press highlight.
class InviteSecondaryLink : public QPushButton {
  Q_OBJECT

 public:
  InviteSecondaryLink(const QString& label, std::function<void()> onPressed, bool muted, bool wide,
                      QWidget* parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);

 private:
  std::function<void()> onPressed_;
};

// A quiet text button in the footer: body-small, muted, no press highlight. No action disables it.
class QuietFooterLink : public QPushButton {
  Q_OBJECT

 public:
  QuietFooterLink(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
  void setOnPressed(std::function<void()> onPressed);

 private:
  std::function<void()> onPressed_;
};

// "Already a member?" with the link "Sign in", which goes to the sign-in page; disabled, it still shows.
class AlreadyMemberFooter : public QWidget {
  Q_OBJECT

 public:
  AlreadyMemberFooter(bool enabled, bool wide, QString signInLocation, QWidget* parent = nullptr);
  QPushButton* link() const;

 private:
  QWidget* footer_;
};

}  // namespace larkspan
