#pragma once

#include "core/theme/app_theme.h"

#include <QString>
#include <QWidget>

namespace larkspan {

// One line of text in a text style, elided at the end when it does not fit. Transparent to the mouse, so it
// can sit inside a button. Its accessible name is the text.
class ShellText : public QWidget {
  Q_OBJECT

 public:
  ShellText(const QString& text, const LarkTextStyle& style, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const LarkTextStyle& style() const { return style_; }
  void setStyle(const LarkTextStyle& style);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  LarkTextStyle style_;
};

// What a count badge shows: the number, or "999+" above 999.
QString countBadgeText(int count);

// The count badge of the theme: a pill in the badge colours holding countBadgeText. Hidden while the count is
// 0 or less.
class CountBadge : public QWidget {
  Q_OBJECT

 public:
  explicit CountBadge(int count = 0, QWidget* parent = nullptr);

  int count() const { return count_; }
  void setCount(int count);
  QString text() const { return countBadgeText(count_); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 0;
};

// A thin line in the divider colour: vertical ones are strokeThin wide, horizontal ones strokeThin high.
class ShellDivider : public QWidget {
  Q_OBJECT

 public:
  explicit ShellDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
