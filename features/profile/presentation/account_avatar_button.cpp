#include "features/profile/presentation/account_avatar_button.h"

#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/open_route.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/presentation/person_avatar.h"

#include <QHBoxLayout>
#include <QPainter>

namespace larkspan {

namespace {

constexpr int kTarget = 48;
constexpr int kAvatar = 26;

// A circle that takes presses and focus and paints nothing of its own: no press overlay.
class BareCircleButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

AccountAvatarButton::AccountAvatarButton(state::ProviderContainer& container, QString settings,
                                         QWidget* parent)
    : ConsumerWidget(container, parent), settings_(std::move(settings)) {
  setFixedSize(kTarget, kTarget);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  button_ = new BareCircleButton(this);
  button_->setFixedSize(kTarget, kTarget);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setAccessibleName(QStringLiteral("Settings"));
  // The tooltip is not announced on its own: the name already says it.
  button_->setToolTip(QStringLiteral("Settings"));
  button_->setAccessibleDescription(QString());
  layout->addWidget(button_);
  avatar_ = new PersonAvatar(kAvatar, std::nullopt, button_);
  avatar_->setShowsFallback(false);
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  avatar_->move((kTarget - kAvatar) / 2, (kTarget - kAvatar) / 2);
  new FocusRing(button_, LarkTokens::builtIn().radiusPill);
  connect(button_, &QPushButton::clicked, this, [this] { openRoute(this, settings_); });
  rebuild();
}

void AccountAvatarButton::build() {
  const auto profile = watch(currentProfileProvider);
  // The latest profile it holds, also one kept through a reload or a failure.
  const std::optional<Profile>* latest = profile.value();
  avatar_->setPhotoPath(latest && *latest ? (*latest)->photoPath : std::nullopt);
}

}  // namespace larkspan
