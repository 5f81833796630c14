#pragma once

#include "core/theme/app_theme.h"
#include "core/widgets/wrapped_label.h"

namespace larkspan {

// A screen's title: the text in the given style, announced as a heading.
class ScreenTitle : public WrappedLabel {
  Q_OBJECT

 public:
  ScreenTitle(const QString& text, const LarkTextStyle& style, QWidget* parent = nullptr);

  LarkTextStyle textStyle() const { return style_; }
  void setTextStyle(const LarkTextStyle& style);

 private:
  LarkTextStyle style_;
};

}  // namespace larkspan
