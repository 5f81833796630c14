#pragma once

#include "platform/state/consumer_widget.h"

#include <QPushButton>

namespace larkspan {

class PersonAvatar;

// The member's own avatar as the way to the settings page: a 26 avatar centred in a 48 by 48 circular target,
// one button named "Settings". The photo is the latest profile's, kept through a reload or a failure; the
// empty ring while no profile has arrived.
class AccountAvatarButton final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  // `settings`: the location the button pushes.
  AccountAvatarButton(state::ProviderContainer& container, QString settings, QWidget* parent = nullptr);

  QPushButton* button() const { return button_; }
  PersonAvatar* avatar() const { return avatar_; }

 protected:
  void build() override;

 private:
  QString settings_;
  QPushButton* button_;
  PersonAvatar* avatar_;
};

}  // namespace larkspan
