// Client ids, invite addresses and the web-link finder.

#include "core/config/app_domains.h"
#include "core/ids/client_id.h"
#include "core/text/web_links.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace larkspan {
namespace {

// Covers three separate pieces of text code: random client ids, invite addresses and the finder of
// web links. The id tests go from the shape of an id, through a scripted byte source that shows
// which bytes are skipped, to the spread over many draws. The finder tests run texts through
// `webLinks` and compare half-open index ranges, first over a table of rules, then over very long
// texts with a time limit. The tests share no state and can run in any order.
TEST(ClientId, TwentyCharactersOfTheAlphabetAndFresh) {
  const QRegularExpression shape("^[A-Za-z0-9]{20}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = newClientId();
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  // A set drops duplicates, so 200 entries mean that no id came up twice.
  EXPECT_EQ(seen.size(), 200);
}

// The alphabet has 62 characters and 4 * 62 = 248, so bytes from 248 up are skipped and the rest
// are taken modulo 62. Here 248 and 255 are skipped, 0 gives A, 61 gives 9, 62 wraps to A, 247 = 3
// * 62 + 61 gives 9, and 250 is skipped. The bytes 0 to 15 then add A to P, which makes 4 + 16 =
// 20 characters from 7 + 16 = 23 bytes.
TEST(ClientId, BytesThatWouldBiasTheDrawAreSkipped) {
  // 248..255 would make the first eight characters likelier; 0, 61, 62 and 247 map onto the alphabet.
  std::vector<quint8> bytes = {248, 255, 0, 61, 62, 247, 250};
  for (int i = 0; i < 16; ++i)
    bytes.push_back(static_cast<quint8>(i));
  std::size_t next = 0;
  // `at` throws past the end, so a draw that takes more than the 23 bytes fails the test.
  const QString id = clientIdFrom([&] { return bytes.at(next++); });
  EXPECT_EQ(id, "A9A9ABCDEFGHIJKLMNOP");
  EXPECT_EQ(next, 23u);
}

TEST(ClientId, EveryCharacterIsDrawnAboutEquallyOften) {
  QHash<QChar, int> counts;
  const int ids = 3000;
  for (int i = 0; i < ids; ++i) {
    for (QChar c : newClientId())
      ++counts[c];
  }
  // A character that was never drawn has no entry, and the loop below would not notice it; the
  // count has to be checked first.
  ASSERT_EQ(counts.size(), 62);
  // 60,000 draws: about 968 each; a modulo bias towards the first characters would show as +25 %.
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    // A fair count has a standard deviation of about 31, so both bounds lie more than five
    // deviations from 968. Without the skipping, each of the first eight characters would own 5 of
    // 256 byte values, about 1,172 draws, and break the upper bound.
    EXPECT_GT(it.value(), 800) << QString(it.key()).toStdString();
    EXPECT_LT(it.value(), 1140) << QString(it.key()).toStdString();
  }
}

TEST(AppDomains, InviteLinkEncodesTheTokenAsOneSegment) {
  EXPECT_EQ(AppDomains::inviteLink("Ab-c_9", "larkspan.app"), "https://larkspan.app/invite/Ab-c_9");
  // Slash, question mark, hash and space are percent-encoded; left raw, the first three would
  // split the token into further path, query and fragment.
  EXPECT_EQ(AppDomains::inviteLink("a/b?c#d e", "larkspan.app"),
            "https://larkspan.app/invite/a%2Fb%3Fc%23d%20e");
  EXPECT_TRUE(AppDomains::inviteLink("t").startsWith("https://" + AppDomains::webDomain() + "/invite/"));
}

// One link as the tables state it: `start` is inclusive, `end` exclusive, both in UTF-16 units.
// The equality and the stream output let gtest compare whole vectors and print a readable
// difference.
struct Found {
  qsizetype start;
  qsizetype end;
  QString url;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << f.start << ".." << f.end << " " << f.url.toStdString();
  }
};

// Cuts the address out of the text by the link's indices instead of using its parsed `uri`, so
// wrong indices show up and capitals stay as typed.
std::vector<Found> found(const QString& text) {
  std::vector<Found> out;
  for (const WebLink& link : webLinks(text))
    out.push_back({link.start, link.end, text.mid(link.start, link.end - link.start)});
  return out;
}

TEST(WebLinks, TheFindersRules) {
  struct Case {
    const char* what;
    QString text;
    std::vector<Found> links;
  };
  const QString ellipsis = QString(QChar(0x2026));
  const QString closeQuote = QString(QChar(0x201D));
  const QString zeroWidth = QString(QChar(0x200B));
  const Case cases[] = {
      {"plain", "see https://a.example/x", {{4, 23, "https://a.example/x"}}},
      {"balanced parenthesis kept, period dropped",
       "Read https://en.example/wiki/Foo_(bar).",
       {{5, 38, "https://en.example/wiki/Foo_(bar)"}}},
      {"inside parentheses", "(https://a.example/x)", {{1, 20, "https://a.example/x"}}},
      {"each kind of bracket balances on its own",
       "(https://a.example/[x]()])",
       {{1, 24, "https://a.example/[x]()"}}},
      {"brackets and braces",
       "[http://a.example/] {http://b.example}",
       {{1, 18, "http://a.example/"}, {21, 37, "http://b.example"}}},
      {"trailing punctuation", "go to http://a.example/?!:;,'. now", {{6, 23, "http://a.example/"}}},
      {"capital scheme", "HTTPS://A.example", {{0, 17, "HTTPS://A.example"}}},
      {"ftp is not a link", "ftp://a.example", {}},
      {"only punctuation after the scheme", "https://... and https://!", {}},
      {"glued to a letter", "xhttps://a.example", {}},
      {"after an underscore", "_http://a.example", {}},
      {"after a non-ASCII letter", QString::fromUtf8("éhttp://a.example"), {{1, 17, "http://a.example"}}},
      {"shortened with an ellipsis", "https://a.example/long" + ellipsis + " and more", {}},
      {"typographic quote",
       QString(QChar(0x201C)) + "https://a.example" + closeQuote,
       {{1, 18, "https://a.example"}}},
      {"zero-width space", "https://a.example" + zeroWidth + "tail", {{0, 17, "https://a.example"}}},
      {"two links",
       "http://a.example http://b.example",
       {{0, 16, "http://a.example"}, {17, 33, "http://b.example"}}},
      {"angle brackets", "<https://a.example>", {{1, 18, "https://a.example"}}},
      {"scheme without body", "https:// x", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(found(c.text), c.links) << c.what;
}

// Texts made to make a finder that rescans on each closing bracket take seconds on the UI thread; each
// takes milliseconds when the scan is linear, so the bound is generous.
TEST(WebLinks, HostileTextsOfAHundredKilobytesAreScannedInLinearTime) {
  const qsizetype n = 100 * 1024;
  struct Case {
    const char* what;
    QString text;
    qsizetype linkLength;  // of the first link, or -1 for none
  };
  // The address before the brackets is 17 units, and unmatched closers or full stops are trimmed
  // back to it. With n = 102,400, half openers and half closers balance, so that link keeps all 17
  // + n. Back-to-back schemes form a single link of 7 * 14,628 = 102,396 units. The broken scheme
  // lacks its second slash and yields nothing.
  const Case cases[] = {
      {"closing parentheses after a link", "http://a.example/" + QString(n, u')'), 17},
      {"mixed closing brackets after a link",
       "http://a.example/" + QString(n / 3, u')') + QString(n / 3, u']') + QString(n / 3, u'}'), 17},
      {"opened then closed", "http://a.example/" + QString(n / 2, u'(') + QString(n / 2, u')'), 17 + n},
      {"punctuation after a link", "http://a.example/" + QString(n, u'.'), 17},
      {"schemes back to back", QString("http://").repeated(n / 7), 7 * (n / 7)},
      {"broken schemes back to back", QString("http:/").repeated(n / 6), -1},
  };
  for (const Case& c : cases) {
    QElapsedTimer clock;
    // Restarted for each case, so the limit applies to one text and not to the sum.
    clock.start();
    const QList<WebLink> links = webLinks(c.text);
    EXPECT_LT(clock.elapsed(), 2000) << c.what;
    if (c.linkLength < 0) {
      EXPECT_TRUE(links.isEmpty()) << c.what;
    } else {
      ASSERT_FALSE(links.isEmpty()) << c.what;
      EXPECT_EQ(links[0].start, 0) << c.what;
      EXPECT_EQ(links[0].end, c.linkLength) << c.what;
    }
  }
}

TEST(WebLinks, IndicesCountUtf16AndTheAddressIsParsed) {
  const QString text = QString::fromUtf8("😀 https://A.Example/P?q=1");  // the emoji is two code units
  const QList<WebLink> links = webLinks(text);
  ASSERT_EQ(links.size(), 1);
  // Two code units for the emoji and one for the space put the start at 3, where counting
  // characters would give 2.
  EXPECT_EQ(links[0].start, 3);
  EXPECT_EQ(links[0].end, text.size());
  EXPECT_EQ(links[0].uri.scheme(), "https");
  // Scheme and host come back in lower case, while the path keeps its capital and excludes the
  // query.
  EXPECT_EQ(links[0].uri.host(), "a.example");
  EXPECT_EQ(links[0].uri.path(), "/P");

  EXPECT_EQ(webLinks("HTTP://x.example")[0].uri.scheme(), "http");
}

}  // namespace
}  // namespace larkspan
