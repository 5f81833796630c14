/*
 * Shows one yearly date as an avatar beside a title and a detail line. The constructor writes both
 * texts once from the entry and the clock, so they don't move on by themselves when the day
 * changes. After that, build() only sets the photo, following the host's profile whenever it
 * changes.
 */
#include "features/events/presentation/recurring_row.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/date_labels.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/profile/presentation/person_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>

namespace larkspan {

RecurringRow::RecurringRow(state::ProviderContainer& container, EventEntry entry, const base::Clock& clock,
                           QWidget* parent)
    : ConsumerWidget(container, parent), entry_(std::move(entry)), clock_(clock) {
  setObjectName(QStringLiteral("RecurringRow"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* layout = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceSm);
  layout->setContentsMargins(pad, pad, pad, pad);
  layout->setSpacing(qRound(tokens.spaceMd));
  avatar_ = new PersonAvatar(40, std::nullopt, this);
  avatar_->setShowsFallback(false);
  layout->addWidget(avatar_, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(qRound(tokens.spaceXxs));
  // Both lines share one setup: no wrapping, and a minimum width of 1 so that a long text is cut
  // off instead of widening the row.
  for (auto [content, style] :
       {std::pair{entry_.event.title, theme->textTheme.titleMedium},
        std::pair{detailLine(), theme->textTheme.bodySmall.withColor(tokens.textSecondary())}}) {
    QLabel* label = styledText(content, style, this);
    label->setWordWrap(false);
    label->setMinimumWidth(1);
    text->addWidget(label);
  }
  layout->addLayout(text, 1);
  setAccessibleName(entry_.event.title + QStringLiteral(", ") + detailLine());
  rebuild();
}

QString RecurringRow::detailLine() const {
  const QDateTime now = clock_.now();
  // The date shown is the stored start's day and month, while the countdown runs to the turn that
  // Events::nextTurn() gives for now.
  QStringList parts{dayMonthLabel(entry_.event.startsAt.toLocalDateTime()),
                    daysAwayLabel(Events::nextTurn(entry_.event, now), clock_)};
  if (entry_.circleName)
    parts << *entry_.circleName;
  return parts.join(QStringLiteral(" \u00b7 "));
}

void RecurringRow::build() {
  // Without a host there is no profile to watch, so the photo is cleared.
  if (!entry_.event.hostUid) {
    avatar_->setPhotoPath(std::nullopt);
    return;
  }
  const auto profile = watch(circlePersonProfileProvider(*entry_.event.hostUid));
  // Two things can be absent: data() is null while there is no value, and the value itself may
  // hold no profile. Either way known is null and no photo is set.
  const Profile* known = profile.data() && *profile.data() ? &**profile.data() : nullptr;
  avatar_->setPhotoPath(known ? known->photoPath : std::nullopt);
}

}  // namespace larkspan
