#include "features/settings/presentation/blocked_people_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/presentation/person_connection_row.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

namespace {

QLabel* wrapped(const QString& text, const LarkTextStyle& style) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

BlockedPeopleScreen::BlockedPeopleScreen(state::ProviderContainer& container,
                                         BlockedPeopleLocations locations, QWidget* parent)
    : ConsumerWidget(container, parent), locations_(std::move(locations)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* layout = new SettingsLayout(new TextNavBar(QStringLiteral("Settings"), locations_.settings),
                                    QStringLiteral("Blocked people"));
  page->addWidget(layout);
  layout->addGap(t.spaceMd);
  layout->column()->addWidget(
      wrapped(QStringLiteral("Unblocking lets you send a new request. It does not restore a connection."),
              text.bodySmall));
  layout->addGap(t.spaceLg);

  spinner_ = new ButtonProgress(std::nullopt, QStringLiteral("Loading blocked people"));
  layout->column()->addWidget(spinner_, 0, Qt::AlignHCenter);
  error_ = new InlineError(QStringLiteral("Could not load blocked people."));
  layout->column()->addWidget(error_);
  retry_ = new QPushButton(QStringLiteral("Try again"));
  retry_->setFlat(true);
  setButtonKind(retry_, ButtonKind::Text);
  connect(retry_, &QPushButton::clicked, this,
          [this] { this->container().invalidate(blockedPeopleProvider); });
  layout->column()->addWidget(retry_, 0, Qt::AlignLeft);
  empty_ = wrapped(QStringLiteral("You have not blocked anyone."), text.bodyMedium);
  layout->column()->addWidget(empty_);
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  layout->column()->addWidget(list_);
  layout->column()->addStretch(1);
  rebuild();
}

void BlockedPeopleScreen::build() {
  const auto blocked = watch(blockedPeopleProvider);
  // A failure stays shown while the container retries it; "Try again" starts a fresh load, with the spinner.
  const bool failed = blocked.hasError();
  const bool loading = blocked.isLoading() && !failed;
  const QList<BlockedPerson>* people = loading || failed ? nullptr : blocked.data();
  spinner_->setVisible(loading);
  error_->setVisible(failed);
  retry_->setVisible(failed);
  empty_->setVisible(people && people->isEmpty());
  QStringList uids;
  if (people) {
    for (const BlockedPerson& person : *people)
      uids << person.otherUid;
  }
  uids.removeDuplicates();
  showRows(uids);
  list_->setVisible(!uids.isEmpty());
}

void BlockedPeopleScreen::showRows(const QStringList& uids) {
  std::map<QString, QPointer<PersonConnectionRow>> kept;
  for (const QString& uid : uids) {
    auto found = rows_.find(uid);
    if (found != rows_.end() && found->second) {
      kept[uid] = found->second;
      rows_.erase(found);
      continue;
    }
    const auto open = locations_.personProfile;
    kept[uid] = new PersonConnectionRow(
        container(), uid, QStringLiteral("Blocked"), std::nullopt, std::nullopt, Relationship::none,
        ConnectionSource::contacts,
        [this, open](QString other) {
          if (open)
            openRoute(this, open(other));
        },
        list_);
  }
  for (auto& [uid, row] : rows_)
    delete row.data();
  rows_ = std::move(kept);
  // In the list's order.
  int index = 0;
  for (const QString& uid : uids) {
    PersonConnectionRow* row = rows_[uid];
    if (listLayout_->indexOf(row) != index) {
      listLayout_->removeWidget(row);
      listLayout_->insertWidget(index, row);
    }
    ++index;
  }
}

QList<PersonConnectionRow*> BlockedPeopleScreen::rows() const {
  QList<PersonConnectionRow*> shown;
  for (int i = 0; i < listLayout_->count(); ++i) {
    if (auto* row = qobject_cast<PersonConnectionRow*>(listLayout_->itemAt(i)->widget()))
      shown << row;
  }
  return shown;
}

}  // namespace larkspan
