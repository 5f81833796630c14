#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <array>

namespace larkspan {

// A word-wrapped text label that remembers the heights it measured for the last few widths. QLabel lays its
// text out again on every heightForWidth call, and one layout pass of a page asks each label several times at
// the same widths. The remembered heights hold while the text and everything that shapes it (font, format,
// margins, indent, alignment, wrapping) stay as they were; any change measures again.
class WrappedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  int heightForWidth(int width) const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // What the measured heights depend on besides the width.
  struct Shape {
    QString text;
    QFont font;
    QMargins contents;
    Qt::TextFormat format = Qt::AutoText;
    Qt::Alignment alignment;
    int margin = 0;
    int indent = 0;
    bool wordWrap = false;
    bool operator==(const Shape&) const = default;
  };
  struct Entry {
    int width = -1;
    int height = 0;
  };

  Shape currentShape() const;

  mutable Shape shape_;
  mutable std::array<Entry, 4> heights_{};
  mutable std::size_t next_ = 0;
};

}  // namespace larkspan
