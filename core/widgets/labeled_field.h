#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace larkspan {

// A form field with its label above it: the label upper-cased in the overline style (hidden from
// accessibility), a gap of spaceSm, the field (announced with the label as written), and an optional caption
// in label-large below it after a gap of spaceXs. Owners drop the caption while the field shows an error.
//
// The label reaches the views inside the field through labelOf(): the LabeledField is their label scope, and
// it emits labelChanged when the label text changes so that views that asked can follow.
class LabeledField : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of `field`.
  LabeledField(const QString& label, QWidget* field, std::optional<QString> caption = std::nullopt,
               QWidget* parent = nullptr);

  QString label() const { return label_; }
  void setLabel(const QString& label);
  std::optional<QString> caption() const { return caption_; }
  void setCaption(const std::optional<QString>& caption);
  QWidget* field() const { return field_; }
  QLabel* labelView() const { return labelView_; }
  QLabel* captionView() const { return captionView_; }

  // The label of the nearest LabeledField enclosing `context` (itself excluded), or none.
  static std::optional<QString> labelOf(const QWidget* context);
  // The nearest LabeledField enclosing `context`, or null.
  static LabeledField* scopeOf(const QWidget* context);

 signals:
  void labelChanged(const QString& label);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyStyles();
  void nameField();

  QString label_;
  std::optional<QString> caption_;
  QLabel* labelView_;
  QWidget* field_;
  QLabel* captionView_;
};

}  // namespace larkspan
