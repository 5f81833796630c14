#pragma once

#include "platform/state/consumer_widget.h"

#include "core/widgets/transient_message_host.h"
#include "platform/router/router.h"

#include <QPointer>
#include <QTimer>

class QLabel;

namespace larkspan {

// The root view every screen lives inside. It shows the router of appRouterProvider (a new router value
// rebuilds it) with every page under the return-to-call bar and the update bar, and sits inside the call
// host, the push host and, outermost, the desktop notification host. Reading the router the first time
// creates it, and with it the long-lived background providers it keeps.
//
// The theme is the application's one dark theme (start-up applies it), for light and dark alike; the locale
// is English (United States).
//
// It is also the screens' messenger: a short message shows at the bottom of the window for a while.
class LarkspanApp final : public state::ConsumerWidget, public TransientMessageHost {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "Larkspan";

  explicit LarkspanApp(state::ProviderContainer& container, QWidget* parent = nullptr);

  router::Router* router() const { return router_; }

  void showTransientMessage(const QString& text, std::chrono::milliseconds duration) override;
  // The message shown now; empty when none.
  QString transientMessage() const;

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeMessage();

  QLabel* message_ = nullptr;
  QTimer messageTimer_;
  QPointer<router::Router> router_;
  QPointer<QWidget> content_;
};

}  // namespace larkspan
