/*
 * Checks the quote box shown above a reply: its cancel button, the clamping of the quoted text and
 * the accent line at its side. Clamping is asked for at explicit widths through visibleLines(),
 * isCut() and heightForWidth(), so that test shows no window. The accent test needs real layout
 * and samples pixels of a shown page. A plain ClampedText is also built directly to try hard line
 * breaks and a text that fits.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/widgets/reply_quote.h"
#include "tests/ui/content_widgets/content_test_support.h"

namespace larkspan {
namespace {

using testing::useAppTheme;

TEST(ContentReplyQuoteTest, CloseButtonOnlyWithAnActionAndItRunsIt) {
  useAppTheme();
  ReplyQuote bare(QStringLiteral("Someone"), QStringLiteral("hello"));
  EXPECT_EQ(bare.cancelButton(), nullptr);
  // Looks through the children too, so a button that was created and merely hidden would fail.
  EXPECT_TRUE(bare.findChildren<QToolButton*>().isEmpty());
  EXPECT_EQ(bare.heading()->text(), QStringLiteral("Replying to Someone"));

  int cancels = 0;
  ReplyQuote quote(QStringLiteral("Ana"), QStringLiteral("hello"), [&] { ++cancels; });
  quote.resize(320, quote.sizeHint().height());
  quote.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&quote));
  ASSERT_NE(quote.cancelButton(), nullptr);
  EXPECT_EQ(quote.cancelButton()->toolTip(), QStringLiteral("Cancel reply"));
  QTest::mouseClick(quote.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
}

TEST(ContentReplyQuoteTest, QuotedTextIsCutAfterThreeLinesWithAnEllipsis) {
  useAppTheme();
  // 200 words of 5 characters, less the trimmed last space, make 999 characters, far more than
  // three lines of 200 pixels hold.
  const QString longText = QStringLiteral("word ").repeated(200).trimmed();
  ReplyQuote quote(QStringLiteral("Ana"), longText);
  const QStringList lines = quote.quote()->visibleLines(200);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  EXPECT_TRUE(quote.quote()->isCut(200));
  // Read whole, as static text.
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(quote.quote());
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::StaticText);
  // The ellipsis is a matter of drawing; assistive tools get the uncut string.
  EXPECT_EQ(a11y->text(QAccessible::Name), longText);
  const qreal lineHeight = useAppTheme()->textTheme.bodySmall.lineHeightPixels();
  // Three fractional line heights are added before rounding up once. Rounding each line first
  // could come out higher: three lines of 16.4 need 50, not 51.
  EXPECT_EQ(quote.quote()->heightForWidth(200), static_cast<int>(std::ceil(3 * lineHeight)));

  // Hard line breaks count as lines too; a short text is not cut.
  ClampedText breaks(QStringLiteral("one\ntwo\nthree\nfour"), useAppTheme()->textTheme.bodySmall, 3);
  // Three lines are allowed, so the rest is pulled into the third. The break before "four" becomes
  // a space and the ellipsis marks the cut, although 400 pixels leave room for the words.
  EXPECT_EQ(breaks.visibleLines(400), (QStringList{QStringLiteral("one"), QStringLiteral("two"),
                                                   QStringLiteral("three four") + QChar(0x2026)}));
  ClampedText shortText(QStringLiteral("just this"), useAppTheme()->textTheme.bodySmall, 3);
  EXPECT_EQ(shortText.visibleLines(400), QStringList{QStringLiteral("just this")});
  EXPECT_FALSE(shortText.isCut(400));
}

TEST(ContentReplyQuoteTest, AccentLineRunsDownTheStartSideOnly) {
  useAppTheme();
  const LarkTokens tokens = LarkTokens::builtIn();
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  // Without layout margins the quote spans the full width of the page.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* quote = new ReplyQuote(QStringLiteral("Ana"), QStringLiteral("see you at six"), [] {});
  layout->addWidget(quote);
  layout->addStretch();
  page.resize(360, 120);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  const QImage image = testing::grabImage(*quote);
  // The height includes a bottom margin of spaceXs outside the box, so it is taken off before
  // halving: a height of 60 with a margin of 4 would give row 28.
  const int middle = (quote->height() - static_cast<int>(tokens.spaceXs)) / 2;
  EXPECT_TRUE(testing::closeTo(image.pixelColor(0, middle), tokens.accentLine(), 4));
  EXPECT_TRUE(testing::closeTo(image.pixelColor(1, middle), tokens.accentLine(), 4));
  // The line covers columns 0 and 1, so column 2 must already show something else.
  EXPECT_FALSE(testing::closeTo(image.pixelColor(2, middle), tokens.accentLine(), 4));
  EXPECT_FALSE(testing::closeTo(image.pixelColor(quote->width() - 1, middle), tokens.accentLine(), 4));
  // The bottom margin lies outside the box: no line there.
  EXPECT_FALSE(testing::closeTo(image.pixelColor(0, quote->height() - 2), tokens.accentLine(), 4));

  // The heading is light accent; the quoted text starts after the line and the padding.
  const QRect heading = quote->heading()->geometry();
  // The padding is rounded before the line's thickness is added, as the expected position is in
  // whole pixels.
  EXPECT_EQ(heading.left(), static_cast<int>(tokens.strokeThick + std::round(tokens.spaceSm)));
  const QColor ink = testing::inkIn(image, heading, tokens.canvas);
  EXPECT_TRUE(testing::closeTo(ink, tokens.accentLight, 30)) << testing::describe(ink);
}

}  // namespace
}  // namespace larkspan
