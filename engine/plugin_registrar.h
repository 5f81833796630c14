#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QEvent;
class QWidget;

namespace canopy {

// What a platform plugin gets at registration: the engine's view (and so the host's top-level window), a
// place to publish the service the application module reaches by the plugin's name, and a hook that sees
// every event of the top-level window before the host does.
class PluginRegistrar {
 public:
  // Answers a result when the plugin consumed the event; nullopt lets it go on to the host.
  using TopLevelEventDelegate = std::function<std::optional<bool>(QEvent*)>;

  PluginRegistrar(QString name, QWidget* view);

  const QString& name() const { return name_; }
  QWidget* view() const { return view_; }

  void publish(std::shared_ptr<void> service) { service_ = std::move(service); }
  void* service() const { return service_.get(); }

  void addTopLevelEventDelegate(TopLevelEventDelegate delegate);
  std::optional<bool> offerTopLevelEvent(QEvent* event) const;

 private:
  QString name_;
  QWidget* view_;
  std::shared_ptr<void> service_;
  std::vector<TopLevelEventDelegate> delegates_;
};

}  // namespace canopy
