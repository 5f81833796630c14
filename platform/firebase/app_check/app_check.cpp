/*
 * Registers one AppCheck with the host through its registrar and refuses activation with an
 * fb::Exception, so a caller of activate() must handle the throw.
 */
#include "platform/firebase/app_check/app_check.h"

#include "engine/plugin_registrar.h"
#include "platform/firebase/app/exception.h"

#include <memory>

namespace fb::app_check {

void AppCheck::activate() {
  throw fb::Exception(QStringLiteral("app-check"), QStringLiteral("unsupported"),
                      QStringLiteral("App attestation is not available on this platform."));
}

void registerAppAttestation(canopy::PluginRegistrar* registrar) {
  registrar->publish(std::make_shared<AppCheck>());
}

}  // namespace fb::app_check
