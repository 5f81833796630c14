#pragma once

#include <QLabel>

#include "core/theme/app_theme.h"

namespace larkspan {

// A screen's title: the text in the given style, announced as a heading.
class ScreenTitle : public QLabel {
  Q_OBJECT

 public:
  ScreenTitle(const QString& text, const LarkTextStyle& style, QWidget* parent = nullptr);

  LarkTextStyle textStyle() const { return style_; }
  void setTextStyle(const LarkTextStyle& style);

 private:
  LarkTextStyle style_;
};

}  // namespace larkspan
