#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/theme/app_theme.h"

class QAbstractButton;
class QTimer;

namespace larkspan {

// A 16 x 16 indeterminate circular progress indicator, strokeThick wide, in the given colour or accentLight.
// With a semantic label it is announced by it; without one it is hidden from accessibility. It animates only
// while shown.
class ButtonProgress : public QWidget {
  Q_OBJECT

 public:
  explicit ButtonProgress(std::optional<QColor> color = std::nullopt,
                          std::optional<QString> semanticLabel = std::nullopt, QWidget* parent = nullptr);

  QColor color() const;
  void setColor(std::optional<QColor> color);

  static constexpr int kSize = 16;
  QSize sizeHint() const override { return QSize(kSize, kSize); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::optional<QColor> color_;
  QTimer* timer_;
  int phase_ = 0;
};

// The label of a button whose action may take a while. It decorates `button` (and lives as long as it):
// - not busy: the button shows the label, announced as the semantic label when given, else the label;
// - busy: the label is kept but drawn invisible, so the button keeps its width, and a ButtonProgress in the
//   progress colour sits centred over it; the button is announced as the busy semantic label, else the
//   semantic label, else the label.
// It disables nothing: while busy the owner gives the button no action.
//
// The button takes `baseStyle` as its look (none: the theme's look for its kind); while busy the look's text
// colours are made transparent.
class BusyButtonLabel : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::optional<QColor> progressColor;
    std::optional<QString> busySemanticLabel;
    std::optional<QString> semanticLabel;
    std::optional<ButtonStyle> baseStyle;
  };

  BusyButtonLabel(QAbstractButton* button, const QString& label, Options options);
  BusyButtonLabel(QAbstractButton* button, const QString& label)
      : BusyButtonLabel(button, label, Options{}) {}

  QAbstractButton* button() const { return button_; }
  QString label() const { return label_; }
  void setLabel(const QString& label);
  bool isBusy() const { return busy_; }
  void setBusy(bool busy);
  ButtonProgress* progress() const { return progress_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();
  void placeProgress();

  QAbstractButton* button_;
  QString label_;
  Options options_;
  bool busy_ = false;
  QPointer<ButtonProgress> progress_;
};

}  // namespace larkspan
