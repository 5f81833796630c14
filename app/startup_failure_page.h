#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QPushButton;

namespace larkspan {

// What the window shows when start-up fails: the failure in words and a way out. Quitting is left to the
// caller, which ends the program with a failure code.
class StartupFailurePage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kHeading = "Larkspan could not start.";

  StartupFailurePage(QString reason, std::function<void()> quit, QWidget* parent = nullptr);

  const QString& reason() const { return reason_; }
  QPushButton* quitButton() const { return quit_; }

  // The reason of a failure in words: a backend failure's message, an exception's text, or a fixed line.
  static QString reasonOf(std::exception_ptr failure);

 private:
  QString reason_;
  QPushButton* quit_ = nullptr;
};

}  // namespace larkspan
