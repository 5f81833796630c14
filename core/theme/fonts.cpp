/*
 * Keeps licence collectors in registration order and runs them only when the entries are asked
 * for, so a bundled font's text is read on demand.
 */
#include "core/theme/fonts.h"

#include "core/theme/app_theme.h"

namespace larkspan {

bool LicenseRegistry::add(const QString& id, Collector collector) {
  if (!ids_.insert(id).second)
    return false;
  collectors_.push_back(std::move(collector));
  return true;
}

std::vector<LicenseEntry> LicenseRegistry::entries() const {
  std::vector<LicenseEntry> all;
  for (const Collector& collect : collectors_) {
    for (LicenseEntry& entry : collect())
      all.push_back(std::move(entry));
  }
  return all;
}

void registerFontLicenses(LicenseRegistry& registry) {
  registry.add(QStringLiteral("fonts/Inter"), [] {
    const QString text = bundledFontLicense();
    // A missing licence text yields no entry at all, rather than one with a blank text.
    if (text.isEmpty())
      return std::vector<LicenseEntry>{};
    return std::vector<LicenseEntry>{{{QStringLiteral("Inter")}, text}};
  });
}

}  // namespace larkspan
