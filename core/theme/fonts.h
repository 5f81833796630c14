#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <vector>

namespace larkspan {

// One licence the application carries: the packages it covers and its text.
struct LicenseEntry {
  QStringList packages;
  QString text;

  bool operator==(const LicenseEntry&) const = default;
};

// The licences of what the application bundles. Entries are produced on demand, when they are collected, so
// registering costs nothing at start-up. UI thread only.
class LicenseRegistry {
 public:
  using Collector = std::function<std::vector<LicenseEntry>()>;

  // Adds a collector under `id`; false, adding nothing, when one with that id is registered already.
  bool add(const QString& id, Collector collector);

  // Every entry of every collector, in registration order.
  std::vector<LicenseEntry> entries() const;

 private:
  std::set<QString> ids_;
  std::vector<Collector> collectors_;
};

// Adds the licence of the bundled Inter font, read from the asset "assets/fonts/Inter/OFL.txt" when the
// entries are collected. A second call adds nothing.
void registerFontLicenses(LicenseRegistry& registry);

}  // namespace larkspan
