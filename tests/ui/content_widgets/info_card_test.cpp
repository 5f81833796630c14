/*
 * Checks two display widgets through their properties and their drawn pixels. The card test puts
 * an InfoCard in a shown page, waits for the window, then compares label text, accessible name,
 * colours and geometry with the built-in tokens and the theme. The cover test runs once for each
 * highlight value and samples single pixels of a CoverThumbnail that is grabbed without being
 * shown. Both install the theme before they build a widget.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "core/widgets/cover_thumbnail.h"
#include "core/widgets/info_card.h"
#include "tests/ui/content_widgets/content_test_support.h"

namespace larkspan {
namespace {

using testing::useAppTheme;

TEST(ContentInfoCardTest, TitleIsUpperCasedButAnnouncedAsWritten) {
  const AppThemePtr theme = useAppTheme();
  const LarkTokens tokens = LarkTokens::builtIn();
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* card = new InfoCard(QStringLiteral("Check your inbox"),
                            QStringLiteral("We sent a link to you@example.com. It can take a minute."));
  layout->addWidget(card);
  layout->addStretch();
  page.resize(360, 300);
  page.show();
  // The sizes and positions read below come from the layout, which has run once the page is on
  // screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("CHECK YOUR INBOX"));
  // The label's own text is in capitals, so the accessible name has to come from the string as it
  // was passed in.
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(card->titleLabel());
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Check your inbox"));

  EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText), tokens.link());
  EXPECT_EQ(card->bodyLabel()->palette().color(QPalette::WindowText), tokens.textSecondary());
  EXPECT_EQ(card->titleLabel()->font().pixelSize(), LarkTextStyles::overline(tokens).font.pixelSize());

  // Stretched to the width, only as high as its content; padded 16.8 / 11.2.
  EXPECT_EQ(card->width(),
            page.width() - layout->contentsMargins().left() - layout->contentsMargins().right());
  EXPECT_LT(card->height(), 120);
  // Widget geometry is in whole pixels: the padding of 16.8 lands on 17 and that of 11.2 on 11.
  EXPECT_EQ(card->titleLabel()->geometry().left(), 17);
  EXPECT_EQ(card->titleLabel()->geometry().top(), 11);

  const QImage image = testing::grabImage(*card);
  EXPECT_TRUE(
      testing::closeTo(image.pixelColor(card->width() / 2, card->height() - 4), theme->card.background, 3));
  // The outline is optional, so its presence is asserted before the next line dereferences it.
  ASSERT_TRUE(theme->card.shape.outline.has_value());
  EXPECT_TRUE(testing::closeTo(image.pixelColor(card->width() / 2, 0), theme->card.shape.outline->color, 3));
}

class ContentCoverThumbnailTest : public ::testing::TestWithParam<bool> {};

TEST_P(ContentCoverThumbnailTest, SquareWithSurfaceFillAndABorderByHighlight) {
  useAppTheme();
  const LarkTokens tokens = LarkTokens::builtIn();
  const bool highlighted = GetParam();
  CoverThumbnail cover(56, highlighted);
  EXPECT_EQ(cover.size(), QSize(56, 56));
  const QImage image = testing::grabImage(cover);
  // Sampled at the middle of a side (28 of 56), clear of the rounded corners.
  const QColor line = highlighted ? tokens.accentLine() : tokens.border;
  EXPECT_TRUE(testing::closeTo(image.pixelColor(28, 0), line, 3))
      << testing::describe(image.pixelColor(28, 0));
  EXPECT_TRUE(testing::closeTo(image.pixelColor(0, 28), line, 3));
  EXPECT_TRUE(testing::closeTo(image.pixelColor(28, 28), tokens.surface, 3));
  // Rounded corners: the very corner pixel is not the border colour at full strength.
  EXPECT_FALSE(testing::closeTo(image.pixelColor(0, 0), line, 3));
}

INSTANTIATE_TEST_SUITE_P(Highlight, ContentCoverThumbnailTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Highlighted" : "Plain"; });

}  // namespace
}  // namespace larkspan
