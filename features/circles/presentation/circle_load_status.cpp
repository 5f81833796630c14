/*
 * Shows a loading bar, or an error with a retry button, or nothing, as showState() is told.
 */
#include "features/circles/presentation/circle_load_status.h"

#include "core/widgets/inline_error.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace larkspan {

CircleLoadStatus::CircleLoadStatus(QString loadingName, QString failure, QString retryLabel,
                                   std::function<void()> retry, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_ = circleProgressBar(loadingName, this);
  error_ = new InlineError(failure, this);
  retry_ = styledButton(retryLabel, ButtonKind::Text, this);
  layout->addWidget(bar_);
  layout->addWidget(error_);
  layout->addWidget(retry_, 0, Qt::AlignLeft);
  // An empty retry function is allowed; the click then does nothing.
  connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] {
    if (retry)
      retry();
  });
  showState(true, false);
}

// Failure wins over loading: showState(true, true) shows the error and the button without the bar.
void CircleLoadStatus::showState(bool loading, bool failed) {
  bar_->setVisible(loading && !failed);
  error_->setVisible(failed);
  retry_->setVisible(failed);
  setVisible(loading || failed);
}

void CircleLoadStatus::setFailure(const QString& failure, const QString& retryLabel) {
  error_->setMessage(failure);
  retry_->setText(retryLabel);
}

bool CircleLoadStatus::failed() const {
  // isHidden() reports the error's own state. isVisible() would also be false while a parent is
  // hidden.
  return !error_->isHidden();
}

}  // namespace larkspan
