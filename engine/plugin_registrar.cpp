/*
 * Asks a plugin's delegates in the order they were added. The first result ends the offer, even if
 * it holds false, so later delegates miss that event.
 */
#include "engine/plugin_registrar.h"

namespace canopy {

PluginRegistrar::PluginRegistrar(QString name, QWidget* view) : name_(std::move(name)), view_(view) {}

void PluginRegistrar::addTopLevelEventDelegate(TopLevelEventDelegate delegate) {
  delegates_.push_back(std::move(delegate));
}

std::optional<bool> PluginRegistrar::offerTopLevelEvent(QEvent* event) const {
  for (const auto& delegate : delegates_) {
    if (auto result = delegate(event))
      return result;
  }
  return std::nullopt;
}

}  // namespace canopy
