#pragma once

#include <QString>

#include <optional>

namespace canopy {
class PluginRegistrar;
}

namespace fb::app_check {

// App attestation as the desktop has it: registered with the host, never activated. There is no attestation
// provider on this platform, so requests carry no attestation token and the backend must not enforce one.
class AppCheck {
 public:
  bool isActivated() const { return false; }
  // Always throws fb::Exception "app-check" / "unsupported": nothing can attest this client.
  [[noreturn]] void activate();
  // Never a token.
  std::optional<QString> token() const { return std::nullopt; }
};

// The host's registration of the plugin: publishes an AppCheck under the registrar's name.
void registerAppAttestation(canopy::PluginRegistrar* registrar);

}  // namespace fb::app_check
