#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QAbstractButton;

namespace larkspan {

// A person in a list: avatar, name (a text button when it has an action), an optional second line, and a
// trailing view beside the text, or under it when the row is narrow or the text is scaled up. No state.
class PersonRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kStackBelowWidth = 340.0;
  static constexpr qreal kStackAboveTextScale = 1.3;

  PersonRow(QString name, std::optional<QString> subtitle, QWidget* trailing,
            std::optional<QString> photoPath, std::function<void()> onTap, QWidget* parent = nullptr);

  // Whether a row given this width, at this text scale, puts the trailing view under the name.
  static bool stacks(qreal width, qreal textScale);

  // The system text scale the rule reads (1 unless told otherwise).
  void setTextScale(qreal scale);
  bool isStacked() const { return stacked_; }
  QWidget* trailing() const { return trailing_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(qreal width);

  QPointer<QWidget> trailing_;
  QBoxLayout* outer_ = nullptr;
  QBoxLayout* trailingBox_ = nullptr;
  qreal textScale_ = 1.0;
  bool stacked_ = false;
};

}  // namespace larkspan
