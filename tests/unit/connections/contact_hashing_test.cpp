// The contact hash, the normal forms of addresses and numbers at their limits, and hashing a contact list.

#include "features/connections/domain/contact_hashing.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// The digest is SHA-256, and the first two values are its well-known results for the empty input
// and for "abc". Hashes are compared as text with the backend's, so a change of letter case or of
// encoding would stop contacts from matching.
TEST(ContactHash, IsTheLowerCaseHexDigestOfTheUtf8Bytes) {
  EXPECT_EQ(contactHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(contactHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The same letter written once as a literal and once as its two UTF-8 bytes, C3 A9, must give
  // one hash.
  EXPECT_EQ(contactHash(QString::fromUtf8("é")), contactHash(QString::fromUtf8("\xc3\xa9")));
}

TEST(NormaliseContactEmail, AcceptsOnlyWholeAddressesWithinTheirLimits) {
  const QString local64 = QString(64, 'a');
  const QString label63 = QString(63, 'b');
  // 64 + 1 + 63 + 1 + 63 + 1 + 61 = 254 code points.
  const QString exactly254 = local64 + "@" + label63 + "." + label63 + "." + QString(61, 'c');
  // The length rows below are built on this string, so the test stops here if it is wrong. It is
  // plain ASCII, so size() equals the number of code points.
  ASSERT_EQ(exactly254.size(), 254);
  struct Case {
    const char* what;
    QString text;
    // Nullopt means the text is refused; otherwise this is the normal form that gets hashed.
    std::optional<QString> expected;
  };
  // The limit rows break one rule each. Adding "c" to the 254 code points makes the last label 62
  // long, still within 63, so only the total is too long. The local part of 65 gives an address of
  // 77, far below the total limit.
  const std::vector<Case> cases = {
      {"trimmed and lower-cased", "  Ann.Lee@Example.COM \t", QString("ann.lee@example.com")},
      {"254 code points", exactly254, exactly254},
      {"255 code points", exactly254 + "c", std::nullopt},
      {"local part of 65", QString(65, 'a') + "@example.com", std::nullopt},
      {"label of 64", "a@" + QString(64, 'b') + ".com", std::nullopt},
      {"single-label domain", "ann@localhost", std::nullopt},
      {"label starting with a hyphen", "ann@-example.com", std::nullopt},
      {"label ending with a hyphen", "ann@example-.com", std::nullopt},
      {"two dots in a row", "ann..lee@example.com", std::nullopt},
      {"two at signs", "ann@lee@example.com", std::nullopt},
      {"nothing before the at", "@example.com", std::nullopt},
      {"empty", "", std::nullopt},
      {"special characters", "a!#$%&'*+/=?^_`{|}~-z@example.com",
       QString("a!#$%&'*+/=?^_`{|}~-z@example.com")},
      {"non-ASCII kept, lower-cased", QString::fromUtf8("Jürgen.Öz@Bücher.DE"),
       QString::fromUtf8("jürgen.öz@bücher.de")},
      {"a non-Latin script", QString::fromUtf8("用户@例子.广告"), QString::fromUtf8("用户@例子.广告")},
      {"a space inside", "ann lee@example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(normaliseContactEmail(c.text), c.expected);
  }
  // Code points, not UTF-16 units: 64 letters outside the basic plane fit a local part.
  QString astral;
  // Each of these letters takes two UTF-16 units, so 64 of them have a size() of 128. Counting
  // units would refuse the first address below; counting code points accepts it and refuses the
  // one with 65.
  for (int i = 0; i < 64; ++i)
    astral += QString::fromUcs4(U"\U0001D44E");
  EXPECT_TRUE(normaliseContactEmail(astral + "@example.com"));
  EXPECT_FALSE(normaliseContactEmail(astral + QString::fromUcs4(U"\U0001D44E") + "@example.com"));
}

// The region matters only for a number without a leading plus. "0412 345 678" in AU loses its 0
// and gains +61, but is refused without a known region, while "+61 412 345 678" gives the same
// result under US or with no region.
TEST(NormaliseContactPhone, ReadsNationalNumbersInTheRegionAndInternationalOnesAnywhere) {
  struct Case {
    const char* what;
    QString text;
    std::optional<QString> region;
    std::optional<QString> expected;
  };
  // "+61 1" has a valid country code but too few digits to be a number, so having the
  // international form is not enough.
  const std::vector<Case> cases = {
      {"national, region upper case", "0412 345 678", QString("AU"), QString("+61412345678")},
      {"national, region lower case", " 0412 345 678 ", QString("au"), QString("+61412345678")},
      {"national, no region", "0412 345 678", std::nullopt, std::nullopt},
      {"national, unsupported region", "0412 345 678", QString("XX"), std::nullopt},
      {"international, no region", "+61 412 345 678", std::nullopt, QString("+61412345678")},
      {"international, another region", "+61 412 345 678", QString("US"), QString("+61412345678")},
      {"international, unsupported region", "+1 650-253-0000", QString("XX"), QString("+16502530000")},
      {"not a valid number", "+61 1", QString("AU"), std::nullopt},
      {"not a number", "call me", QString("AU"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(normaliseContactPhone(c.text, c.region), c.expected);
  }
}

TEST(HashDeviceContacts, OneEntryPerContactWithDistinctHashesInOrder) {
  // Ann's first two addresses share one normal form and "broken@" has none, so three addresses
  // leave one hash, followed by the one for the phone. None of Nobody's entries can be normalised.
  const QList<DeviceContact> contacts = {
      {"Ann", {"Ann@Example.com", "ann@example.com", "broken@"}, {"+61 412 345 678"}},
      {"Nobody", {"not an address"}, {"12"}},
  };
  const QList<HashedContact> hashed = hashDeviceContacts(contacts, QString("AU"));
  // A contact without a usable entry still gets its place, with an empty hash list, so the results
  // line up with the input by index.
  ASSERT_EQ(hashed.size(), 2);
  EXPECT_EQ(hashed[0].contact, contacts[0]);
  EXPECT_EQ(hashed[0].hashes, (QStringList{contactHash("ann@example.com"), contactHash("+61412345678")}));
  EXPECT_TRUE(hashed[1].hashes.isEmpty());
  // The background variant must give exactly the same list, order included.
  EXPECT_EQ(larkspan::testing::run(hashDeviceContactsInBackground(contacts, QString("AU"))), hashed);
}

TEST(RegionCode, ComesFromTheLocaleTerritory) {
  EXPECT_EQ(regionCodeOf(QLocale(QLocale::English, QLocale::Australia)), QString("AU"));
  EXPECT_EQ(regionCodeOf(QLocale(QLocale::German, QLocale::Germany)), QString("DE"));
  // The C locale belongs to no territory, so there is no region, and national numbers cannot be
  // read under it.
  EXPECT_EQ(regionCodeOf(QLocale::c()), std::nullopt);
}

}  // namespace
}  // namespace larkspan
