#pragma once

#include "features/invites/domain/invite_link.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <QHash>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class AllowanceSummary;
class CreatedLink;
class InlineError;
class InviteLinkRow;
class NewLinkForm;
class SettingsLayout;
class SettingsSwitchRow;

// Where the member makes invite links and hands them out: the allowance, the next link or the one just made,
// and every link with its state. Keeps no state; the controller and the invite providers hold it.
class InvitePeopleScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  // `peopleLocation`: where "People" goes when there is no page to go back to.
  InvitePeopleScreen(state::ProviderContainer& container, QString peopleLocation, QWidget* parent = nullptr);

  // The cap the stepper shows and create sends: a personal link's cap within 1..M, where M is the available
  // count when at least 1 (at most 10000), else 1; a group link's cap unchanged.
  static qint64 shownCap(qint64 cap, bool anonymous, qint64 available);
  static qint64 capBound(qint64 available);

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void copy(const InviteLink& link);
  void email(const InviteLink& link);
  void turnOff(const InviteLink& link);
  void showMessage(const QString& text);

  SettingsLayout* layout_;
  QLabel* intro_;
  SettingsSwitchRow* groupSwitch_;
  AllowanceSummary* allowance_;
  QWidget* allowanceError_;
  QWidget* allowanceLoading_;
  QWidget* card_;
  NewLinkForm* form_;
  CreatedLink* created_;
  QVBoxLayout* links_;
  QLabel* noLinks_;
  QWidget* linksError_;
  QWidget* linksLoading_;
  QHash<QString, QPointer<InviteLinkRow>> rows_;
  qint64 shownCap_ = 1;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
