/*
 * Builds a small page of content widgets in one column, shows it, and saves a picture of the
 * window for viewing. The theme is set up first, then the widgets are added from top to bottom,
 * and the picture is taken once the window is on screen. The test fails if the window does not
 * appear, if the file cannot be written, or if the empty corner has the wrong colour.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

#include "core/widgets/cover_thumbnail.h"
#include "core/widgets/info_card.h"
#include "core/widgets/linkified_text.h"
#include "core/widgets/reply_quote.h"
#include "core/widgets/segmented_control.h"
#include "tests/ui/content_widgets/content_test_support.h"

namespace larkspan {
namespace {

// A page with one of each content view, written as content_widgets.png for a person to look at.
TEST(ContentScreenshotTest, SampleOfTheContentViews) {
  const AppThemePtr theme = testing::useAppTheme();
  QWidget page;
  page.resize(420, 520);
  auto* layout = new QVBoxLayout(&page);
  // The colour check at the end reads the pixel at 4, 4, which is background because it lies
  // inside this 24-pixel margin.
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);

  auto* segments = new SegmentedControl<int>(
      {{0, QStringLiteral("Chat")}, {1, QStringLiteral("Gallery")}, {2, QStringLiteral("Activity")}}, 1, {});
  layout->addWidget(segments);
  layout->addWidget(new LinkifiedText(
      QStringLiteral("Dinner plans are on https://larkspan.example/events/42 - bring a dish!"),
      theme->textTheme.bodyMedium, true));
  layout->addWidget(
      new ReplyQuote(QStringLiteral("Ana"),
                     QStringLiteral("Can someone pick up the cake on the way? The shop closes at "
                                    "six and it is across town, so whoever leaves first, please "
                                    "grab it. Thanks so much everyone, see you there."),
                     [] {}));
  layout->addWidget(new InfoCard(QStringLiteral("Check your inbox"),
                                 QStringLiteral("We sent a verification link to you@example.com.")));
  auto* covers = new QHBoxLayout;
  covers->addWidget(new CoverThumbnail(64, false));
  covers->addWidget(new CoverThumbnail(64, true));
  covers->addStretch();
  layout->addLayout(covers);
  layout->addStretch();
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  const QImage shot = testing::grabImage(page);
  // The folder comes from a macro that must expand to a string literal, since QStringLiteral
  // accepts nothing else.
  const QString path =
      QDir(QStringLiteral(LARKSPAN_CONTENT_SHOT_DIR)).filePath(QStringLiteral("content_widgets.png"));
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
  // The page is the canvas colour where nothing is drawn.
  EXPECT_TRUE(testing::closeTo(shot.pixelColor(4, 4), LarkTokens::builtIn().canvas, 3));
}

}  // namespace
}  // namespace larkspan
