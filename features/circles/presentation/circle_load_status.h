#pragma once

#include "platform/state/async_value.h"

#include <QString>
#include <QWidget>

#include <functional>

class QProgressBar;
class QPushButton;

namespace larkspan {

class InlineError;

// What a section shows while its list is not there: an indeterminate bar while it loads, and after a failure
// the failure's sentence with a text button that asks for the list again. Hidden once the list has data.
class CircleLoadStatus final : public QWidget {
  Q_OBJECT

 public:
  CircleLoadStatus(QString loadingName, QString failure, QString retryLabel, std::function<void()> retry,
                   QWidget* parent = nullptr);

  // Shows the value's state and answers whether it holds data; a failure with a retry pending still loads.
  template <class T>
  bool follow(const state::AsyncValue<T>& value) {
    const bool failed = !value.data() && value.hasError() && !value.isLoading();
    showState(!value.data() && !failed, failed);
    return value.data() != nullptr;
  }
  // Shows loading, or a failure, or nothing.
  void showState(bool loading, bool failed);
  void setFailure(const QString& failure, const QString& retryLabel);

  bool failed() const;
  QPushButton* retryButton() const { return retry_; }

 private:
  QProgressBar* bar_;
  InlineError* error_;
  QPushButton* retry_;
};

}  // namespace larkspan
