/*
 * Looks up one person by a complete email address and shows the answer below the field. find()
 * normalises and hashes the typed text, asks the repository and records the outcome in match_,
 * searched_ and error_; build() derives the visible error, the no-match text and the person's row
 * from these. Editing the text or a change of member discards the outcome, so an answer does not
 * stay beside a different address. An answer that arrives after the member has changed is dropped.
 */
#include "features/connections/presentation/email_lookup_form.h"

#include "core/theme/app_theme.h"
#include "core/widgets/inline_error.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/connections/presentation/person_connection_row.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

EmailLookupForm::EmailLookupForm(state::ProviderContainer& container,
                                 std::function<void(QString)> openProfile, QWidget* parent)
    : ConsumerWidget(container, parent), openProfile_(std::move(openProfile)) {
  const AppThemePtr theme = AppTheme::of(parent);
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("Find by email"), this);
  applyTextStyle(heading, theme->textTheme.titleSmall);
  field_ = new QLineEdit(this);
  field_->setAccessibleName(QStringLiteral("Email address"));
  field_->setPlaceholderText(QStringLiteral("Email address"));
  // textEdited is emitted for typing but not for programmatic changes, so field_->clear() in
  // build() does not come back here and start a rebuild within a rebuild.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    clearAnswer();
    rebuild();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { find(); });
  auto* hint = new QLabel(
      QStringLiteral("Enter their full email address. Only people who allow discovery appear. Your search is "
                     "hashed on this device."),
      this);
  hint->setWordWrap(true);
  applyTextStyle(hint, theme->textTheme.bodySmall.withColor(tokens.textSecondary()));
  findButton_ = new QPushButton(QStringLiteral("Find person"), this);
  findButton_->setAccessibleName(QStringLiteral("Find person"));
  connect(findButton_, &QPushButton::clicked, this, [this] { find(); });
  errorView_ = new InlineError(QString(), this);
  noMatch_ = new QLabel(
      QStringLiteral("No match found. Check the address; they may have discovery turned off."), this);
  noMatch_->setWordWrap(true);
  applyTextStyle(noMatch_, theme->textTheme.bodySmall.withColor(tokens.textSecondary()));
  column->addWidget(heading);
  column->addWidget(field_);
  column->addWidget(hint);
  column->addWidget(findButton_, 0, Qt::AlignLeft);
  column->addWidget(errorView_);
  column->addWidget(noMatch_);
  rebuild();
}

// Leaves the redraw to the caller: the edit handler rebuilds afterwards, and build() calls this
// before it reads the three fields.
void EmailLookupForm::clearAnswer() {
  match_.reset();
  searched_ = false;
  error_.reset();
}

void EmailLookupForm::build() {
  const MemberStanding standing = watch(memberStandingProvider);
  // busy_ is left alone here, because a search still under way resets it when it ends.
  if (standing.me != uid_) {  // another member: a fresh, empty form
    uid_ = standing.me;
    clearAnswer();
    field_->clear();
  }
  setVisible(uid_.has_value());
  field_->setEnabled(!busy_);
  findButton_->setEnabled(!busy_);
  findButton_->setText(busy_ ? QStringLiteral("Finding person") : QStringLiteral("Find person"));
  findButton_->setAccessibleName(findButton_->text());
  errorView_->setMessage(error_.value_or(QString()));
  errorView_->setVisible(error_.has_value());
  const auto& blocked = standing.lists.blocked;
  // A blocked person is filtered at display time and match_ is kept, so the row follows the live
  // block list in both directions. Without a block list nobody is filtered.
  const bool showMatch =
      match_ && !(blocked && std::any_of(blocked->begin(), blocked->end(), [this](const BlockedPerson& b) {
                    return b.otherUid == match_->uid;
                  }));
  // A blocked match reads the same as no match at all. After a failed search searched_ is false,
  // so this text does not appear together with the error.
  noMatch_->setVisible(searched_ && !showMatch);
  const std::optional<QString> wanted = showMatch ? std::optional(match_->uid) : std::nullopt;
  // Rebuilds also come from list changes that have nothing to do with the match. Comparing uids
  // leaves an unchanged person's row standing, along with any action running in it.
  if (wanted != shownMatchUid_) {
    delete matchRow_;
    shownMatchUid_ = wanted;
    if (showMatch) {
      matchRow_ = new PersonConnectionRow(container(), match_->uid, QStringLiteral("Found by email"),
                                          match_->displayName, match_->photoPath, match_->relationship,
                                          ConnectionSource::email, openProfile_, this);
      layout()->addWidget(matchRow_);
    }
  }
}

QCoro::Task<void> EmailLookupForm::find() {
  // uid_ is the member build() last saw. If the provider already names another, the form still
  // holds the earlier member's text, and no search is started with it.
  if (busy_ || !uid_ || container().read(memberStandingProvider).me != uid_)
    co_return;
  const std::optional<QString> address = normaliseContactEmail(field_->text());
  match_.reset();
  searched_ = false;
  error_ = address ? std::nullopt : std::optional(QStringLiteral("Enter a complete email address."));
  if (!address) {
    rebuild();
    co_return;
  }
  // A copy, since build() overwrites uid_ when the member changes during the wait, and comparing
  // with the field would then miss the change.
  const QString uid = *uid_;
  auto shown = lifetime_.liveness();
  auto current = shown.andWhile([this, uid] { return container().read(memberStandingProvider).me == uid; });
  busy_ = true;
  rebuild();
  const std::shared_ptr<ConnectionRepository> repository = container().read(connectionRepositoryProvider);
  std::optional<ContactMatch> found;
  std::optional<QString> failure;
  try {
    found = co_await repository->findPersonByEmail(contactHash(*address));
  } catch (const ConnectionFailure& e) {
    failure = e.message();
  } catch (...) {
    failure = QStringLiteral("Could not find this person. Try again.");
  }
  // An empty `found` is a valid answer: match_ stays empty while searched_ becomes true, and
  // build() shows the no-match text.
  if (current) {
    if (failure) {
      error_ = failure;
    } else {
      match_ = found;
      searched_ = true;
    }
  }
  // Needs only a living form, not the same member; otherwise the field and button would stay
  // disabled for the next one.
  if (shown) {
    busy_ = false;
    rebuild();
  }
}

}  // namespace larkspan
