/*
 * Shows who is going as a row of overlapping faces, followed by the answers in words. RsvpSummary
 * is filled once from the answers it is given, so its owner compares text() and faceCount() with
 * newer answers and replaces it when they differ. Each StackedFace watches its own person's
 * profile and updates photo and name by itself.
 */
#include "features/events/presentation/rsvp_summary.h"

#include "core/theme/lark_tokens.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/profile/presentation/person_avatar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace larkspan {

namespace {

constexpr int kFace = 19;
// Less than kFace, so each face covers 19 - 13 = 6 of the one before it.
constexpr int kStep = 13;
// GatheringRow::build() compares faceCount() with a 3 of its own, so the two have to change
// together.
constexpr int kFacesShown = 3;

}  // namespace

StackedFace::StackedFace(state::ProviderContainer& container, QString uid, int size, QWidget* parent)
    : ConsumerWidget(container, parent), uid_(std::move(uid)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  avatar_ = new PersonAvatar(size, std::nullopt, this);
  layout->addWidget(avatar_);
  setFixedSize(size, size);
  rebuild();
}

void StackedFace::build() {
  const auto profile = watch(circlePersonProfileProvider(uid_));
  const Profile* known = profile.data() && *profile.data() ? &**profile.data() : nullptr;
  avatar_->setPhotoPath(known ? known->photoPath : std::nullopt);
  // The name stays "Someone" until a profile is known.
  setAccessibleName(known ? known->displayName : QStringLiteral("Someone"));
}

RsvpSummary::RsvpSummary(state::ProviderContainer& container, const EventRsvps& rsvps, QWidget* parent)
    : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(qRound(tokens.spaceXs));
  const auto going = rsvps.of(RsvpStatus::going);
  const int shown = std::min<int>(kFacesShown, static_cast<int>(going.size()));
  faces_ = new QWidget(this);
  // Three faces need 13 * 2 + 19 = 45, one needs 19, and none gives 0 instead of the 6 the formula
  // would yield.
  faces_->setFixedSize(shown > 0 ? kStep * (shown - 1) + kFace : 0, kFace);
  for (int i = 0; i < shown; ++i) {
    auto* face = new StackedFace(container, going[static_cast<size_t>(i)].uid, kFace, faces_);
    // Placed by hand because a layout wouldn't let them overlap. Later children are drawn above
    // earlier ones.
    face->move(kStep * i, 0);
  }
  faces_->setVisible(shown > 0);
  layout->addWidget(faces_);
  label_ = styledText(rsvps.summary(), LarkTextStyles::captionSmall(tokens).withColor(tokens.textSecondary()),
                      this);
  label_->setWordWrap(false);
  layout->addWidget(label_, 1);
}

QString RsvpSummary::text() const {
  return label_->text();
}

int RsvpSummary::faceCount() const {
  return static_cast<int>(faces_->findChildren<StackedFace*>().size());
}

}  // namespace larkspan
