#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QTextLayout;

namespace larkspan {

struct LarkTextStyle;

// One row for a failure sentence: an error-outline icon on the first line, then the message in label-large
// light accent, wrapping. The row is one accessibility node, a live region read out when it is shown and when
// its message changes. The message is shown exactly as given.
class InlineError : public QWidget {
  Q_OBJECT

 public:
  explicit InlineError(const QString& message = {}, QWidget* parent = nullptr);

  QString message() const { return message_; }
  void setMessage(const QString& message);

  // Where the icon and the message's first line are drawn, for a row of the given width.
  QRectF iconRect() const;
  QRectF textRect() const;
  static constexpr qreal kIconSize = 14;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  LarkTextStyle style() const;
  qreal lineBoxHeight() const;
  qreal textHeight(qreal width) const;

  QString message_;
};

// The decoration of a text field: whether it shows an error and the error's message. Every form field takes
// its decoration from inlineErrorDecoration(), so a field's error looks exactly like an InlineError row.
struct InputDecoration {
  std::optional<QString> errorText;  // none: no error, and no space kept for one
  bool operator==(const InputDecoration&) const = default;
};

InputDecoration inlineErrorDecoration(const std::optional<QString>& message);

// A one-line text field with its decoration: the field (marked as erroneous while there is an error, see
// setFieldError), an InlineError below it while there is an error, and an optional trailing control drawn
// inside the field's end, whose width the field's text keeps clear of.
class DecoratedField : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of `field`.
  explicit DecoratedField(QLineEdit* field, QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  InlineError* errorRow() const { return error_; }

  InputDecoration decoration() const { return decoration_; }
  void setDecoration(const InputDecoration& decoration);

  // Places `control` (ownership taken; null removes the current one) at the field's end, padded by
  // `endPadding` from the field's edge.
  void setTrailing(QWidget* control, qreal endPadding = 0);
  QWidget* trailing() const { return trailing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeTrailing();

  QLineEdit* field_;
  InlineError* error_;
  QPointer<QWidget> trailing_;
  qreal trailingPadding_ = 0;
  InputDecoration decoration_;
};

}  // namespace larkspan
