#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;

namespace larkspan {

// The step of start-up that failed, for the failure page's words.
enum class StartupStep { theme, serviceConnection, window, licences, backend, telemetry, firstPage };

// What the window shows when start-up fails, across the page's width: "Larkspan could not start.", what
// failed and what to do in plain words, then the technical reason (selectable, to copy into a report) and a
// way out. Quitting is left to the caller, which ends the program with a failure code.
class StartupFailurePage final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kHeading = "Larkspan could not start.";

  StartupFailurePage(StartupStep step, QString reason, std::function<void()> quit, QWidget* parent = nullptr);

  // What failed, in words, for the step; and what the person can do about it.
  static QString whatFailed(StartupStep step);
  static QString whatToDo();

  const QString& reason() const { return reason_; }
  QLabel* explanation() const { return explanation_; }
  QLabel* reasonLabel() const { return reasonLabel_; }
  QPushButton* quitButton() const { return quit_; }

  // The technical reason of a failure: a backend failure's message, an exception's text, or a fixed line.
  static QString reasonOf(std::exception_ptr failure);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString reason_;
  bool shownOnce_ = false;
  QLabel* explanation_ = nullptr;
  QLabel* reasonLabel_ = nullptr;
  QPushButton* quit_ = nullptr;
};

}  // namespace larkspan
