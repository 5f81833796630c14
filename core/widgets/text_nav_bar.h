#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

namespace larkspan {

// The top bar of every full page: one text button at the start ("Back", "Settings" ...) and empty space
// after it, at least 48 high. Pressing runs `onPressed` when given, else goes back a page, or to `fallback`
// when there is no page to go back to. While not enabled the button is disabled.
class TextNavBar : public QWidget {
  Q_OBJECT

 public:
  TextNavBar(const QString& label, std::function<void()> onPressed, const QString& fallback,
             bool enabled = true, QWidget* parent = nullptr);
  TextNavBar(const QString& label, const QString& fallback, QWidget* parent = nullptr)
      : TextNavBar(label, {}, fallback, true, parent) {}

  QPushButton* button() const { return button_; }
  QString fallback() const { return fallback_; }
  void setNavEnabled(bool enabled);
  void setOnPressed(std::function<void()> onPressed);

 private:
  void press();

  QPushButton* button_;
  std::function<void()> onPressed_;
  QString fallback_;
};

}  // namespace larkspan
