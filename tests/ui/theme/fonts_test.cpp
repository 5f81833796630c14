/*
 * Checks that licence entries are kept once per key and that their producers run when the entries
 * are collected, not when they are added.
 */
#include "core/theme/fonts.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

TEST(ThemeFontLicenses, InterIsListedWithItsLicenceOnceHoweverOftenItIsRegistered) {
  LicenseRegistry registry;
  registerFontLicenses(registry);
  registerFontLicenses(registry);
  const std::vector<LicenseEntry> entries = registry.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].packages, QStringList{"Inter"});
  EXPECT_TRUE(entries[0].text.contains("Open Font License"));
}

TEST(ThemeFontLicenses, EntriesAreProducedWhenCollectedNotWhenRegistered) {
  LicenseRegistry registry;
  int collected = 0;
  EXPECT_TRUE(registry.add("a", [&] {
    ++collected;
    return std::vector<LicenseEntry>{{{"A"}, "text"}};
  }));
  // The key "a" is taken, so this producer is refused. Had it replaced the first, entries() would
  // be empty below.
  EXPECT_FALSE(registry.add("a", [] { return std::vector<LicenseEntry>{}; }));
  EXPECT_EQ(collected, 0);
  EXPECT_EQ(registry.entries().size(), 1u);
  EXPECT_EQ(collected, 1);
}

}  // namespace
}  // namespace larkspan
