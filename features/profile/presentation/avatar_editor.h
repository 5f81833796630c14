#pragma once

#include "features/profile/domain/avatar_failure.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace larkspan {

class PersonAvatar;

// The photo row of the profile forms: the avatar (a picked photo from its bytes, else the saved one), then
// "Choose photo" or "Change photo" and, when there is a photo, "Remove photo". Busy disables both buttons.
class AvatarEditor : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::optional<PickedImage> photo;
    std::optional<QString> photoPath;
    bool busy = false;
    std::function<void()> onPick;
    std::function<void()> onRemove;
  };

  explicit AvatarEditor(Options options, QWidget* parent = nullptr);

  void setOptions(Options options);
  bool hasPhoto() const { return options_.photo || options_.photoPath; }
  PersonAvatar* avatar() const { return avatar_; }
  QPushButton* pickButton() const { return pick_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  void refresh();

  Options options_;
  PersonAvatar* avatar_;
  QPushButton* pick_;
  QPushButton* remove_;
};

}  // namespace larkspan
