/*
 * Shows one person as a PersonRow fed by their watched profile, and lets a list reuse the same
 * widget for someone else. The constructor and bind() both store the person and then call
 * rebuild(). build() throws the old PersonRow away and makes a new one around the same controls_
 * widget, so what the controls are doing outlives a profile update while the name, photo and tap
 * action are made afresh.
 */
#include "features/connections/presentation/person_connection_row.h"

#include "features/connections/domain/connection_providers.h"
#include "features/connections/presentation/connection_controls.h"
#include "features/connections/presentation/person_row.h"

#include <QVBoxLayout>

namespace larkspan {

PersonConnectionRow::PersonConnectionRow(state::ProviderContainer& container, QString uid,
                                         std::optional<QString> subtitle, std::optional<QString> displayName,
                                         std::optional<QString> photoPath, Relationship relationship,
                                         ConnectionSource source, std::function<void(QString)> openProfile,
                                         QWidget* parent)
    : ConsumerWidget(container, parent),
      uid_(std::move(uid)),
      subtitle_(std::move(subtitle)),
      displayName_(std::move(displayName)),
      photoPath_(std::move(photoPath)),
      openProfile_(std::move(openProfile)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  controls_ =
      new ConnectionControls(container, uid_, false, relationship, QStringLiteral("Connect"), source, this);
  rebuild();
}

void PersonConnectionRow::bind(QString uid, std::optional<QString> subtitle,
                               std::optional<QString> displayName, std::optional<QString> photoPath,
                               Relationship relationship) {
  uid_ = std::move(uid);
  subtitle_ = std::move(subtitle);
  displayName_ = std::move(displayName);
  photoPath_ = std::move(photoPath);
  // Comes before rebuild() so that the new row wraps controls already set to the new person. It
  // reads uid_ because uid was moved from above.
  controls_->setPerson(uid_, relationship);
  rebuild();
}

bool PersonConnectionRow::isBusy() const {
  return controls_->isBusy();
}

void PersonConnectionRow::build() {
  const auto profile = watch(personProfileProvider(uid_));
  // Two levels: the pointer is null while there is no value, and the optional is empty when the
  // answer holds no profile. Both fall through to the given name, then to the fixed texts.
  const std::optional<Profile>* loaded = profile.value();
  std::optional<QString> photo = photoPath_;
  if (loaded && *loaded) {
    shownName_ = (*loaded)->displayName;
    if ((*loaded)->photoPath)
      photo = (*loaded)->photoPath;
  } else if (displayName_) {
    shownName_ = *displayName_;
  } else {
    shownName_ =
        profile.isLoading() ? QStringLiteral("Loading person…") : QStringLiteral("Member unavailable");
  }
  // PersonRow makes the controls its child, so deleting the row before taking them back would
  // delete them too.
  controls_->setParent(this);
  delete row_;
  std::function<void()> onTap;
  if (openProfile_)
    onTap = [open = openProfile_, uid = uid_] { open(uid); };
  row_ = new PersonRow(shownName_, subtitle_, controls_, photo, std::move(onTap), this);
  layout()->addWidget(row_);
  // Shown now rather than in the layout's queued show: a recycled list measures a row right after binding it,
  // and a hidden row measures 0 high.
  row_->show();
  // setParent() hides a widget, so the reused controls have to be shown again.
  controls_->show();
}

}  // namespace larkspan
