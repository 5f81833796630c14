#pragma once

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/styled_controls.h"
#include "features/circles/domain/circle_failure.h"
#include "platform/base/liveness.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

#include <exception>
#include <optional>

class QLayout;

namespace state {
class ProviderContainer;
}
class QProgressBar;
class QVBoxLayout;

namespace larkspan {

class SettingsLayout;

// Small building blocks the circle screens share.

// The frame of a circle page: the settings-style scrolling column under the optional top bar, filling the
// screen, its sections a medium gap apart. Returns the frame; its column takes the sections.
SettingsLayout* circlePage(QWidget* screen, QWidget* topBar, const QString& title);
QProgressBar* circleProgressBar(const QString& accessibleName, QWidget* parent);
// Settles a circle request that has ended: without a failure, or with one that may not be retried, the
// pending request is dropped; a failure's message becomes the error text. Answers whether it succeeded.
template <class Request>
bool settleCircleRequest(std::exception_ptr failure, std::optional<Request>& pending,
                         std::optional<QString>& errorText) {
  if (!failure) {
    pending.reset();
    return true;
  }
  const CircleFailure circleFailure = circleFailureFor(failure);
  errorText = circleFailure.message();
  if (!circleFailure.retryable())
    pending.reset();
  return false;
}

// Alive while the view's lifetime lasts and the member gate still yields the member uid read at the start.
base::Liveness whileMember(const base::Lifetime& lifetime, state::ProviderContainer& container,
                           std::optional<QString> uid);

// Removes and deletes every item of the layout.
void clearLayout(QLayout* layout);
// Goes to the location, replacing the current one.
void goToLocation(const QWidget* context, const QString& location);
// Shows a brief notice from the nearest host above the view.
void showNotice(const QWidget* context, const QString& text);

}  // namespace larkspan
