/*
 * Checks a segmented control, a row of buttons with a sliding thumb under the selected one. Tests
 * call make() to build and show a control with a chosen number of segments; its callback appends
 * each reported value to a list. A tap only reports: the selection moves when the owner calls
 * setSelectedValue(), and most checks rely on that split. The thumb's place is checked both as a
 * number from -1 to 1 and as pixels in a grabbed image.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEasingCurve>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/theme/focus_ring.h"
#include "core/widgets/segmented_control.h"
#include "tests/ui/content_widgets/content_test_support.h"

namespace larkspan {
namespace {

using testing::useAppTheme;

// Ever belongs to the fourth segment, so a control of three or fewer has no segment for it; tests
// use that to get an empty selection.
enum class Range { Week, Month, Year, Ever };

QList<Segment<Range>> segments(int count) {
  const QList<Segment<Range>> all{{Range::Week, QStringLiteral("Week")},
                                  {Range::Month, QStringLiteral("Month")},
                                  {Range::Year, QStringLiteral("Year")},
                                  {Range::Ever, QStringLiteral("All time")}};
  // Takes the first segments in order, so a segment's index equals the position of its value in
  // the enum. Counts above 4 would still give 4.
  return all.mid(0, count);
}

// A shown control of `count` segments that records what it reports.
class ContentSegmentedControlTest : public ::testing::Test {
 protected:
  // Not done in SetUp because count and selection differ from test to test; it has to run before
  // control_ is used. A failed assertion here returns from this helper but does not stop the
  // calling test.
  void make(int count, Range selected) {
    useAppTheme();
    page_ = std::make_unique<QWidget>();
    page_->resize(360, 80);
    auto* layout = new QVBoxLayout(page_.get());
    control_ = new SegmentedControl<Range>(segments(count), selected,
                                           [this](const Range& r) { changes_.append(r); });
    // Adding it to the layout hands the control to the page, which deletes it; control_ is just a
    // view of it.
    layout->addWidget(control_);
    layout->addStretch();
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  }

  // Whether the thumb's colour fills the middle of segment `index`'s box (outside its label).
  bool thumbUnder(int index) {
    const QImage image = testing::grabImage(*control_);
    const QRect box = control_->button(index)->geometry();
    // Three pixels in from the box's top left corner is clear of the centred label, and the thumb
    // is painted in the border colour.
    return testing::closeTo(image.pixelColor(box.left() + 3, box.top() + 3), LarkTokens::builtIn().border, 6);
  }

  std::unique_ptr<QWidget> page_;
  SegmentedControl<Range>* control_ = nullptr;
  QList<Range> changes_;
};

struct ThumbCase {
  const char* name;
  int count;
  Range selected;
  int index;
  // With several segments this is -1 + 2 * index / (count - 1): the second of four gives -1 + 2 /
  // 3 = -1/3. A single segment, or no selected one, gives 0.
  qreal alignment;
};

void PrintTo(const ThumbCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds the parameter to the shared fixture, so these cases can use make() and thumbUnder() as the
// plain tests do.
class ContentSegmentedThumbTest : public ContentSegmentedControlTest,
                                  public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(ContentSegmentedThumbTest, ThumbSitsUnderTheSelectedSegment) {
  const ThumbCase& c = GetParam();
  make(c.count, c.selected);
  EXPECT_EQ(control_->selectedIndex(), c.index);
  EXPECT_DOUBLE_EQ(control_->thumbAlignment(), c.alignment);
  for (int i = 0; i < c.count; ++i) {
    EXPECT_EQ(control_->button(i)->isSelected(), i == c.index) << "segment " << i;
    // With no selection the index is -1 and matches no segment, so the thumb must not be drawn,
    // even though its alignment of 0 would put it under the middle one.
    EXPECT_EQ(thumbUnder(i), i == c.index || (c.count == 1 && c.index == 0)) << "segment " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentSegmentedThumbTest,
                         ::testing::Values(ThumbCase{"NoSegmentHasTheValue", 3, Range::Ever, -1, 0},
                                           ThumbCase{"OneSegmentIsCentred", 1, Range::Week, 0, 0},
                                           ThumbCase{"FirstOfThree", 3, Range::Week, 0, -1},
                                           ThumbCase{"MiddleOfThreeAtZero", 3, Range::Month, 1, 0},
                                           ThumbCase{"LastOfThree", 3, Range::Year, 2, 1},
                                           ThumbCase{"SecondOfFour", 4, Range::Month, 1, -1.0 / 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentSegmentedControlTest, TrackIs37HighInsideA48HighTapArea) {
  make(3, Range::Week);
  EXPECT_EQ(control_->height(), 48);
  // The track is centred in the tap area: (48 - 37) / 2 = 5.5 above and below.
  EXPECT_DOUBLE_EQ(control_->trackRect().top(), 5.5);
  EXPECT_DOUBLE_EQ(control_->trackRect().height(), 37);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(control_->hitRect(i).height(), 48);
  // Equal widths, to the pixel.
  EXPECT_LE(std::abs(control_->button(0)->width() - control_->button(2)->width()), 1);

  // Without padded tap targets the control is only as high as its track.
  auto shrink = std::make_shared<AppTheme>(buildAppTheme());
  shrink->tapTargetSize = TapTargetSize::ShrinkWrap;
  // Carries the changed theme for the control, which is given it as parent. It is declared first
  // so that the control is destroyed before it; the other way round, the parent would delete a
  // child that lives on the stack.
  QWidget scope;
  applyAppTheme(&scope, shrink);
  SegmentedControl<Range> tight(segments(2), Range::Week, {}, &scope);
  EXPECT_EQ(tight.sizeHint().height(), 37);
}

TEST_F(ContentSegmentedControlTest, TapReportsAnotherValueButTheSelectionWaitsForTheOwner) {
  make(3, Range::Week);
  // The owner here records the value and does not set it, so the first segment has to stay
  // selected.
  QTest::mouseClick(control_->button(2), Qt::LeftButton);
  EXPECT_EQ(changes_, QList<Range>{Range::Year});
  EXPECT_EQ(control_->selectedIndex(), 0) << "the control never changes its selection by itself";
  EXPECT_TRUE(control_->button(0)->isSelected());
  EXPECT_FALSE(control_->button(2)->isSelected());

  QTest::mouseClick(control_->button(0), Qt::LeftButton);
  EXPECT_EQ(changes_.size(), 1) << "a tap on the selected segment does nothing";

  // The tap area above the track belongs to the segment of that column.
  QTest::mouseClick(control_, Qt::LeftButton, {}, QPoint(control_->hitRect(1).center().x(), 1));
  // The click at y = 1 is above the track, which starts at 5.5, and goes to the control rather
  // than to a button. Month is reported because Week is still the selected value.
  EXPECT_EQ(changes_, (QList<Range>{Range::Year, Range::Month}));
}

TEST_F(ContentSegmentedControlTest, EnterAndSpaceOnAFocusedSegmentActAsATap) {
  make(3, Range::Week);
  SegmentButton* month = control_->button(1);
  EXPECT_EQ(month->focusPolicy(), Qt::TabFocus);
  // A key press comes first so that the focus set next counts as keyboard focus and shows its
  // ring.
  QTest::keyClick(month, Qt::Key_Shift);
  month->setFocus(Qt::TabFocusReason);
  const auto rings = month->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(rings.size(), 1);
  EXPECT_TRUE(rings[0]->isShown());
  // A ring without a radius of its own would yield 0 here and fail.
  EXPECT_DOUBLE_EQ(rings[0]->radius().value_or(0), 5.2);

  QTest::keyClick(month, Qt::Key_Return);
  QTest::keyClick(month, Qt::Key_Enter);
  QTest::keyClick(month, Qt::Key_Space);
  // Three equal reports: nothing sets the new value, so Month stays unselected and each key counts
  // as a fresh tap.
  EXPECT_EQ(changes_, (QList<Range>{Range::Month, Range::Month, Range::Month}));

  QTest::keyClick(control_->button(0), Qt::Key_Return);
  EXPECT_EQ(changes_.size(), 3) << "activating the selected segment does nothing";
}

TEST_F(ContentSegmentedControlTest, ThumbSlidesToTheNewSelectionOver200Ms) {
  make(3, Range::Week);
  // This is the owner's side of a change: the selection and the target move at once, while the
  // drawn thumb follows with the animation.
  control_->setSelectedValue(Range::Year);
  QVariantAnimation* animation = control_->thumbAnimation();
  EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
  EXPECT_EQ(animation->duration(), 200);
  EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_DOUBLE_EQ(control_->targetThumbAlignment(), 1);

  // The animation's clock is set by hand, so the test does not depend on real time. At half time
  // the cubic ease-out is at 1 - 0.5^3 = 0.875, which on the way from -1 to 1 gives -1 + 2 * 0.875
  // = 0.75.
  animation->setCurrentTime(100);
  EXPECT_GT(control_->thumbAlignment(), 0.5) << "ease-out covers most of the way in the first half";
  EXPECT_LT(control_->thumbAlignment(), 1);
  animation->setCurrentTime(200);
  EXPECT_DOUBLE_EQ(control_->thumbAlignment(), 1);
  EXPECT_TRUE(thumbUnder(2));
  EXPECT_FALSE(thumbUnder(0));

  control_->setSelectedValue(Range::Ever);  // no segment has it
  EXPECT_EQ(control_->selectedIndex(), -1);
  EXPECT_FALSE(thumbUnder(2));
}

TEST_F(ContentSegmentedControlTest, SelectedLabelIsBrighterAndEachSegmentIsAnnouncedAsAButton) {
  make(2, Range::Week);
  const QImage image = testing::grabImage(*control_);
  const LarkTokens tokens = LarkTokens::builtIn();
  // Inset, so that a focus ring on a neighbour does not count.
  const QColor selectedInk =
      testing::inkIn(image, control_->button(0)->geometry().adjusted(4, 4, -4, -4), tokens.border);
  // The background differs from the segment before: the selected label lies on the thumb, this one
  // on the bare track.
  const QColor restInk =
      testing::inkIn(image, control_->button(1)->geometry().adjusted(4, 4, -4, -4), tokens.surface);
  EXPECT_TRUE(testing::closeTo(selectedInk, tokens.textPrimary, 30)) << testing::describe(selectedInk);
  EXPECT_TRUE(testing::closeTo(restInk, tokens.textMuted, 30)) << testing::describe(restInk);

  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(control_->button(i));
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), i == 0 ? QStringLiteral("Week") : QStringLiteral("Month"));
    EXPECT_TRUE(a11y->state().checkable);
    // The state flags are bit fields, so the value is cast to compare it with a bool.
    EXPECT_EQ(bool(a11y->state().checked), i == 0);
    ASSERT_NE(a11y->actionInterface(), nullptr);
  }
  // Pressing through the accessibility interface is a tap.
  QAccessible::queryAccessibleInterface(control_->button(1))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  // The action reaches the same callback as a click, so it too reports the value without selecting
  // it.
  EXPECT_EQ(changes_, QList<Range>{Range::Month});
}

TEST_F(ContentSegmentedControlTest, LongLabelIsElidedToItsSegment) {
  make(2, Range::Week);
  // The new list still holds Week at index 0, so the selection survives the change; in a row of
  // two that is alignment -1.
  control_->setSegments({{Range::Week, QStringLiteral("A very long label that will not fit in half")},
                         {Range::Month, QStringLiteral("Short")}});
  page_->resize(200, 80);
  // Lets the pending resize and layout take effect before widths are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(control_->selectedIndex(), 0) << "new segments keep the selection by value";
  EXPECT_DOUBLE_EQ(control_->thumbAlignment(), -1);
  EXPECT_LE(control_->width(), 200) << "a long label does not widen the control beyond its place";
  // Segments share the width equally however long their labels are; one pixel is allowed for
  // rounding.
  EXPECT_LE(std::abs(control_->button(0)->width() - control_->button(1)->width()), 1);
}

}  // namespace
}  // namespace larkspan
