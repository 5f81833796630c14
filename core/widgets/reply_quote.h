#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "core/theme/app_theme.h"

class QToolButton;

namespace larkspan {

// Text of one style drawn in at most `maxLines` lines, the last one cut with an ellipsis when the text does
// not fit. Wraps at word boundaries (anywhere when a word is longer than the line).
class ClampedText : public QWidget {
  Q_OBJECT

 public:
  ClampedText(const QString& text, const LarkTextStyle& style, int maxLines, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void setTextStyle(const LarkTextStyle& style);
  int maxLines() const { return maxLines_; }

  // The lines drawn at `width`, the last one elided when the text was cut.
  QStringList visibleLines(qreal width) const;
  bool isCut(qreal width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  LarkTextStyle style_;
  int maxLines_;
};

// The message being answered, above the composer: "Replying to <author>" over the quoted text (at most three
// lines), with a light accent line on the start side and, when the owner gives an on-cancel action, a close
// button ("Cancel reply") that runs it. Owners pass "Someone" when they do not know the author.
class ReplyQuote : public QWidget {
  Q_OBJECT

 public:
  ReplyQuote(const QString& authorName, const QString& quotedText, std::function<void()> onCancel = {},
             QWidget* parent = nullptr);

  static constexpr int kQuotedMaxLines = 3;

  ClampedText* heading() const { return heading_; }
  ClampedText* quote() const { return quote_; }
  // Null without an on-cancel action.
  QToolButton* cancelButton() const { return cancel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyLook();

  ClampedText* heading_;
  ClampedText* quote_;
  QToolButton* cancel_ = nullptr;
  std::function<void()> onCancel_;
};

}  // namespace larkspan
