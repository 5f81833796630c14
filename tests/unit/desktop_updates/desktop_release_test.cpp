// The strict reader of "latest.json": which feeds offer a release, with the url rule checked on the decoded
// path so that no trick leaves the download folder or the feed's host.
#include "desktop_updates_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// Starts from one valid feed and varies it a piece at a time, so that a refusal points to a single
// rule. DesktopRelease::fromJson either yields a complete release or nothing, and it judges the
// installer url against the feed address in the config. The later tests take the url rule on its
// own for plain http and check how the feed address is put together. Nothing here uses the
// network.
const QString kSha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kUrl =
    QStringLiteral("https://dl.example.test/larkspan-h7w2k-downloads/windows/Larkspan-Setup-14.exe");

// Arguments go in as raw JSON, so strings must bring their own quotes and a build can be given as
// "14" or 14.0. Text in extra follows the checksum directly and therefore starts with a comma.
QString feed(const QString& build = QStringLiteral("14"),
             const QString& url = QStringLiteral("\"%1\"").arg(kUrl),
             const QString& sha = QStringLiteral("\"%1\"").arg(kSha), const QString& extra = {}) {
  // All four values are filled in by one arg call, which does not look for place markers inside
  // inserted text. With chained calls, the %2e in an encoded url would be taken for marker %2 and
  // replaced.
  return QStringLiteral(R"({"version": "1.0.14", "build": %1, "url": %2, "sha256": %3%4})")
      .arg(build, url, sha, extra);
}

// Nothing is escaped here, so the caller writes JSON escapes itself: the backslash case passes two
// backslashes, which the JSON reader turns into one.
QString quoted(const QString& url) {
  return QLatin1Char('"') + url + QLatin1Char('"');
}

struct Case {
  const char* name;
  QString json;
  bool accepted;
};

// The build must be written as a plain integer: 14.0 and 1.4e1 have the value 14 but are refused.
// For urls, comparing the raw text with the folder would not do, since %2e%2e after the right
// folder decodes to a parent step. The folder's closing slash counts as well, or windowsx would
// pass as a match for windows. Build 13 is accepted because this reader does not compare builds.
TEST(DesktopRelease, ReadsOnlyFeedsThatKeepEveryRule) {
  const QString folder = QStringLiteral("https://dl.example.test/larkspan-h7w2k-downloads/windows/");
  const Case cases[] = {
      {"valid", feed(), true},
      {"notes of any kind are ignored",
       feed("14", quoted(kUrl), quoted(kSha), R"(, "notes": {"a": [1, "}"]})"), true},
      {"build 13 is read (the check decides on offering)", feed("13"), true},
      {"build as a string", feed("\"14\""), false},
      {"build with a decimal point", feed("14.0"), false},
      {"build with an exponent", feed("1.4e1"), false},
      {"build missing", QStringLiteral(R"({"version": "1", "url": "%1", "sha256": "%2"})").arg(kUrl, kSha),
       false},
      {"a key given twice", feed("14", quoted(kUrl), quoted(kSha), R"(, "build": 99)"), false},
      {"version not a string",
       QStringLiteral(R"({"version": 14, "build": 14, "url": "%1", "sha256": "%2"})").arg(kUrl, kSha), false},
      {"url not a string", feed("14", "42"), false},
      {"url missing", QStringLiteral(R"({"version": "1", "build": 14, "sha256": "%1"})").arg(kSha), false},
      {"http",
       feed("14", quoted(QStringLiteral("http://dl.example.test/larkspan-h7w2k-downloads/windows/a.exe"))),
       false},
      {"another host",
       feed("14", quoted(QStringLiteral("https://evil.example.test/larkspan-h7w2k-downloads/windows/a.exe"))),
       false},
      {"another port",
       feed("14",
            quoted(QStringLiteral("https://dl.example.test:8443/larkspan-h7w2k-downloads/windows/a.exe"))),
       false},
      {"user info",
       feed("14",
            quoted(QStringLiteral("https://me@dl.example.test/larkspan-h7w2k-downloads/windows/a.exe"))),
       false},
      {"another folder",
       feed("14", quoted(QStringLiteral("https://dl.example.test/larkspan-h7w2k-downloads/linux/a.exe"))),
       false},
      {"the folder itself", feed("14", quoted(folder)), false},
      {"dot-dot segments", feed("14", quoted(folder + "../../x.exe")), false},
      {"encoded dot-dot", feed("14", quoted(folder + "%2e%2e/%2E%2E/x.exe")), false},
      {"a dot segment", feed("14", quoted(folder + "./a.exe")), false},
      {"an encoded slash", feed("14", quoted(folder + "..%2F..%2Fx.exe")), false},
      {"an encoded backslash", feed("14", quoted(folder + "..%5c..%5cx.exe")), false},
      {"a backslash", feed("14", quoted(folder + R"(..\\..\\x.exe)")), false},
      {"an empty segment", feed("14", quoted(folder + "/a.exe")), false},
      {"a query", feed("14", quoted(folder + "a.exe?x=1")), false},
      {"an empty query", feed("14", quoted(folder + "a.exe?")), false},
      {"a fragment", feed("14", quoted(folder + "a.exe#x")), false},
      {"a prefix that only looks like the folder",
       feed("14", quoted(QStringLiteral("https://dl.example.test/larkspan-h7w2k-downloads/windowsx/a.exe"))),
       false},
      {"upper-case sha256", feed("14", quoted(kUrl), quoted(kSha.toUpper())), false},
      {"63-digit sha256", feed("14", quoted(kUrl), quoted(kSha.left(63))), false},
      {"an array", QStringLiteral("[1]"), false},
      {"a number", QStringLiteral("14"), false},
  };
  const DesktopUpdateConfig config = testing::testFeed();
  for (const Case& c : cases) {
    const std::optional<DesktopRelease> release = DesktopRelease::fromJson(c.json, config);
    EXPECT_EQ(release.has_value(), c.accepted) << c.name << ": " << c.json.toStdString();
  }
  // Acceptance alone would not show that each value landed in the right field, so the whole
  // release is compared once.
  const auto valid = DesktopRelease::fromJson(feed(), config);
  ASSERT_TRUE(valid);
  EXPECT_EQ(*valid, (DesktopRelease{QStringLiteral("1.0.14"), 14, QUrl(kUrl), kSha}));
}

TEST(DesktopRelease, PlainHttpOnlyForAFeedOnThisMachine) {
  const auto local = testing::testFeed(QUrl(QStringLiteral("http://127.0.0.1:9199")));
  EXPECT_TRUE(isAcceptedInstallerUrl(
      QStringLiteral("http://127.0.0.1:9199/larkspan-h7w2k-downloads/windows/a.exe"), local));
  EXPECT_FALSE(isAcceptedInstallerUrl(
      QStringLiteral("http://127.0.0.1:9200/larkspan-h7w2k-downloads/windows/a.exe"), local));
  const auto remote = testing::testFeed(QUrl(QStringLiteral("http://dl.example.test")));
  EXPECT_FALSE(isAcceptedInstallerUrl(
      QStringLiteral("http://dl.example.test/larkspan-h7w2k-downloads/windows/a.exe"), remote));
}

// Only the scheme and host of the storage address are kept; its /v0 path is dropped. The project
// name with -downloads added becomes the first folder.
TEST(DesktopUpdateFeed, BuiltFromTheStorageHostAndProject) {
  const auto config = desktopUpdateFeed(QUrl(QStringLiteral("https://storage.example.test/v0")),
                                        QStringLiteral("larkspan-h7w2k"), QStringLiteral("Brightholm"), 13);
  EXPECT_EQ(
      config.feed,
      QUrl(QStringLiteral("https://storage.example.test/larkspan-h7w2k-downloads/windows/latest.json")));
  // Without arguments the feed uses the values built into the program. The build and version
  // expected below have to be raised together with the program's own.
  const auto built = desktopUpdateFeed();
  EXPECT_TRUE(built.feed.path().endsWith(QStringLiteral("-downloads/windows/latest.json")));
  EXPECT_EQ(built.publisher, QStringLiteral("Brightholm"));
  EXPECT_EQ(built.currentBuild, 13);
  EXPECT_EQ(currentDesktopVersion(), QStringLiteral("1.0.13"));
}

}  // namespace
}  // namespace larkspan
