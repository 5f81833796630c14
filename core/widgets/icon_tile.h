#pragma once

#include <QIcon>
#include <QWidget>

namespace larkspan {

// A 56 x 56 tile beside a title: surface fill, a thin accent-line border, large corners, and the icon at
// 18 px in textPrimary (tinted: icons are single-colour glyphs). Hidden from accessibility.
class IconTile : public QWidget {
  Q_OBJECT

 public:
  explicit IconTile(const QIcon& icon, QWidget* parent = nullptr);

  static constexpr int kSize = 56;
  static constexpr int kIconSize = 18;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon icon_;
};

}  // namespace larkspan
