#pragma once

#include "features/chat/presentation/media/media_icons.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace larkspan {

struct LarkTokens;

// What a tile shows while it has no picture: the deep indigo backdrop with, in its centre, the icon; else the
// upload progress as a 24 x 24 ring; else three dots.
class TilePlaceholder final : public QWidget {
  Q_OBJECT

 public:
  TilePlaceholder(std::optional<double> progress, std::optional<MediaIcon> icon, QWidget* parent = nullptr);

  std::optional<double> progress() const { return progress_; }
  std::optional<MediaIcon> icon() const { return icon_; }
  void setProgress(std::optional<double> progress);
  void setIcon(std::optional<MediaIcon> icon);

  // The same drawing into any box, for views that paint a placeholder themselves.
  static void paint(QPainter& painter, const QRectF& box, const LarkTokens& tokens,
                    std::optional<double> progress, std::optional<MediaIcon> icon);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> progress_;
  std::optional<MediaIcon> icon_;
};

}  // namespace larkspan
