/*
 * Checks a text view that finds web links in its text, draws them as links and opens them through
 * a replaceable asynchronous opener. The first tests build a view without showing it and compare
 * its spans, its HTML and the lifetime of its recognizers. The tap tests share a fixture whose
 * opener records each URL and then answers or throws as its flags say, while the host window
 * collects the messages shown. Clicks need a real position, so the fixture finds the link by its
 * colour in a grabbed image. One test holds the answer back with a Gate to take the view away in
 * between.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/theme/focus_ring.h"
#include "core/widgets/linkified_text.h"
#include "tests/ui/content_widgets/content_test_support.h"

namespace larkspan {
namespace {

using testing::RecordingMessageHost;
using testing::useAppTheme;

// Holds an opener's answer until the test releases it, so the view can go away in between.
class Gate : public QObject {
  Q_OBJECT

 signals:
  // Emitting this resumes the opener that awaits it; the signal carries no answer, which the
  // opener itself returns.
  void released();
};

// Also installs the app theme, because useAppTheme() runs on each call; tests that take their
// style from here need no separate call before building the view.
LarkTextStyle bodyStyle() {
  return useAppTheme()->textTheme.bodyMedium;
}

// One input text with the stretches it must be cut into. A span's second value is its link's
// index, counted from 0 in reading order, or -1 for plain text.
struct SpanCase {
  const char* name;
  QString text;
  QList<LinkifiedSpan> spans;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentLinkifiedSpansTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(ContentLinkifiedSpansTest, CutsTheTextAtItsLinksWithoutEmptyStretches) {
  const SpanCase& c = GetParam();
  LinkifiedText view(c.text, bodyStyle());
  EXPECT_EQ(view.spans(), c.spans);
  // The label shows every character of the text exactly once, in order.
  QString joined;
  // Joining the spans catches a character that is lost, doubled or moved at a cut, whatever the
  // expected list says.
  for (const LinkifiedSpan& span : view.spans())
    joined += span.text;
  EXPECT_EQ(joined, c.text);
  const bool hasLinks =
      std::any_of(c.spans.begin(), c.spans.end(), [](const auto& s) { return s.linkIndex >= 0; });
  // Rich text is used just when there is a link to mark up. Without one the label stays in plain
  // mode, so a text such as "<b>soon</b>" appears with its tags and needs no escaping.
  EXPECT_EQ(view.label()->textFormat(), hasLinks ? Qt::RichText : Qt::PlainText);
  if (!hasLinks) {
    EXPECT_EQ(view.label()->text(), c.text) << "plain text is shown as written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLinkifiedSpansTest,
    ::testing::Values(SpanCase{"NoLink",
                               QStringLiteral("see you <b>soon</b> & later"),
                               {{QStringLiteral("see you <b>soon</b> & later"), -1}}},
                      SpanCase{"Empty", QString(), {}},
                      SpanCase{"LinkAtStart",
                               QStringLiteral("https://a.example/x then"),
                               {{QStringLiteral("https://a.example/x"), 0}, {QStringLiteral(" then"), -1}}},
                      SpanCase{"LinkAtEnd",
                               QStringLiteral("go to http://b.example"),
                               {{QStringLiteral("go to "), -1}, {QStringLiteral("http://b.example"), 0}}},
                      SpanCase{"TrailingFullStop",
                               QStringLiteral("go to http://b.example."),
                               {{QStringLiteral("go to "), -1},
                                {QStringLiteral("http://b.example"), 0},
                                {QStringLiteral("."), -1}}},
                      SpanCase{"WholeTextIsALink",
                               QStringLiteral("https://c.example"),
                               {{QStringLiteral("https://c.example"), 0}}},
                      SpanCase{"TwoLinksAndEmoji",
                               QStringLiteral("\U0001F600 https://a.example and https://b.example"),
                               {{QStringLiteral("\U0001F600 "), -1},
                                {QStringLiteral("https://a.example"), 0},
                                {QStringLiteral(" and "), -1},
                                {QStringLiteral("https://b.example"), 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A link switches the label to rich text, where unescaped characters of the message would be read
// as markup.
TEST(ContentLinkifiedTextTest, RichTextEscapesTheTextAroundLinks) {
  LinkifiedText view(QStringLiteral("<i>x</i> & https://a.example"), bodyStyle());
  const QString html = view.label()->text();
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;i&gt;x&lt;/i&gt; &amp; "))) << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<i>")));
}

TEST(ContentLinkifiedTextTest, RecognizersAreKeptForTheSameTextAndReplacedForANewOne) {
  LinkifiedText view(QStringLiteral("a https://one.example b https://two.example"), bodyStyle());
  ASSERT_EQ(view.linkCount(), 2);
  const LinkTapRecognizer* first = view.recognizer(0);
  const LinkTapRecognizer* second = view.recognizer(1);
  EXPECT_EQ(first->link().uri, QUrl(QStringLiteral("https://one.example")));
  // The spy counts the destruction of the first recognizer, so the test can tell a kept object
  // from a new one without touching freed memory.
  QSignalSpy firstGone(first, &QObject::destroyed);

  view.setTextStyle(bodyStyle().withColor(Qt::red));
  view.setSelectable(true);
  view.setOnTap([] {});
  // Setting an equal text must be a no-op for the recognizers, as must the style, selection and
  // action changes before it; the pointers are compared, not the links.
  view.setText(QStringLiteral("a https://one.example b https://two.example"));
  EXPECT_EQ(view.recognizer(0), first);
  EXPECT_EQ(view.recognizer(1), second);
  EXPECT_EQ(firstGone.count(), 0);

  // After this call the first recognizer is destroyed, so its pointer must not be dereferenced
  // from here on. The event loop does not run before the count is read, which means the
  // destruction has to happen inside setText().
  view.setText(QStringLiteral("now https://three.example"));
  EXPECT_EQ(firstGone.count(), 1) << "the old recognizers are disposed";
  ASSERT_EQ(view.linkCount(), 1);
  EXPECT_EQ(view.recognizer(0)->link().uri, QUrl(QStringLiteral("https://three.example")));
}

// A shown view whose opener records what it was asked and answers as told.
class ContentLinkifiedTapTest : public ::testing::Test {
 protected:
  // Builds the view with selection off and an action that counts taps, then replaces its opener
  // before the window is shown. If the window never appears, the fatal assertion here keeps the
  // test body from running.
  void SetUp() override {
    useAppTheme();
    host_.resize(420, 120);
    auto* layout = new QVBoxLayout(&host_);
    view_ = new LinkifiedText(QStringLiteral("Read this https://docs.example/page first"), bodyStyle(), false,
                              [this] { ++taps_; });
    // The co_return below makes this lambda a coroutine, so the throw does not leave the call
    // itself: the task carries it to whoever awaits the result.
    view_->setLinkOpener([this](QUrl url) -> QCoro::Task<bool> {
      opened_.append(url);
      if (throws_)
        throw std::runtime_error("no handler");
      co_return answer_;
    });
    layout->addWidget(view_);
    layout->addStretch();
    host_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
  }

  // A point on the link's text, found by its colour.
  QPoint linkPoint() {
    // The label itself is grabbed, so the point is in the label's coordinates, which the clicks on
    // the label expect.
    const QImage image = testing::grabImage(*view_->label());
    const QRect link = testing::pixelsNear(image, LarkTokens::builtIn().link(), {}, 24);
    // A non-fatal check, since the fatal macros return without a value and cannot be used in a
    // function that returns a QPoint.
    EXPECT_FALSE(link.isNull()) << "the link is drawn in the link colour";
    return link.center();
  }

  RecordingMessageHost host_;
  // Belongs to host_ through the layout. A test that deletes the view itself must set this to
  // null.
  LinkifiedText* view_ = nullptr;
  QList<QUrl> opened_;
  bool answer_ = true;
  bool throws_ = false;
  int taps_ = 0;
};

TEST_F(ContentLinkifiedTapTest, LinkIsDrawnInTheLinkColourAndUnderlined) {
  const QImage image = testing::grabImage(*view_->label());
  const QRect link = testing::pixelsNear(image, LarkTokens::builtIn().link(), {}, 24);
  ASSERT_FALSE(link.isNull());
  // The box starts at the leftmost link-coloured pixel, so a margin over 20 shows that "Read this
  // " kept its own colour.
  EXPECT_GT(link.left(), 20) << "the plain stretch before the link is not link-coloured";
  // The underline is an unbroken line nearly as long as the link.
  EXPECT_GT(testing::longestRun(image, LarkTokens::builtIn().link(), link, 24), link.width() * 8 / 10);
}

TEST_F(ContentLinkifiedTapTest, TapOnALinkOpensItAndTapElsewhereRunsTheAction) {
  QTest::mouseClick(view_->label(), Qt::LeftButton, {}, linkPoint());
  // Read straight after the click with no event processing, so the opener has to be called during
  // the click.
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl(QStringLiteral("https://docs.example/page")));
  EXPECT_EQ(taps_, 0) << "a tap on a link opens the link instead of running the action";

  // x = 4 falls on the plain words before the link, on the same line of text.
  QTest::mouseClick(view_->label(), Qt::LeftButton, {}, QPoint(4, linkPoint().y()));
  EXPECT_EQ(taps_, 1);
  EXPECT_EQ(opened_.size(), 1);
  EXPECT_TRUE(host_.messages.empty()) << "an opened link shows nothing";
}

TEST_F(ContentLinkifiedTapTest, KeyboardReachesTheLinkWithTabAndOpensItWithEnter) {
  EXPECT_EQ(view_->label()->focusPolicy(), Qt::TabFocus) << "a click on a link does not focus the text";
  // Key focus depends on an active window, so the host is activated first; clearing the label's
  // focus then makes the first Tab start from outside the text.
  host_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host_));
  view_->label()->clearFocus();
  QTest::keyClick(&host_, Qt::Key_Tab);
  ASSERT_TRUE(view_->label()->hasFocus());
  QTest::keyClick(view_->label(), Qt::Key_Tab);  // Tab moves among the text's links, then on
  ASSERT_TRUE(view_->label()->hasFocus());
  QTest::keyClick(view_->label(), Qt::Key_Return);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl(QStringLiteral("https://docs.example/page")));
  EXPECT_EQ(taps_, 0);
  EXPECT_TRUE(view_->focusRing()->isShown());
}

TEST_F(ContentLinkifiedTapTest, LinkThatCannotBeOpenedShowsTheMessageOnce) {
  // An answer of false and an ordinary exception must look the same to the user, so both go
  // through the same checks.
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "opener throws" : "opener says no");
    // Both rounds share one host; without clearing, the second would also count the message of the
    // first.
    host_.messages.clear();
    answer_ = false;
    throws_ = throws;
    const QString before = view_->label()->text();
    QTest::mouseClick(view_->label(), Qt::LeftButton, {}, linkPoint());
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].first, QStringLiteral("Could not open this link."));
    EXPECT_EQ(host_.messages[0].second, std::chrono::milliseconds(4000));
    EXPECT_EQ(view_->label()->text(), before) << "the text stays unchanged";
  }
}

TEST_F(ContentLinkifiedTapTest, AnErrorThatIsNoOrdinaryFailureIsNotShownAsALinkProblem) {
  view_->setLinkOpener([](QUrl) -> QCoro::Task<bool> {
    // An int is not derived from std::exception, unlike the runtime_error that the fixture's
    // opener throws. The unreachable co_return after it is needed: it makes the lambda a
    // coroutine, so the throw ends up in the task.
    throw 42;
    co_return true;
  });
  QTest::mouseClick(view_->label(), Qt::LeftButton, {}, linkPoint());
  EXPECT_TRUE(host_.messages.empty());
}

// Covers two ways of going away while the opener is suspended at the gate: hidden but alive, then
// deleted. The counter proves that the opener did finish each time, so an empty message list is
// not just the result of looking too early.
TEST_F(ContentLinkifiedTapTest, NoMessageWhenTheViewWentAwayBeforeTheAnswer) {
  Gate gate;
  int answered = 0;
  view_->setLinkOpener([&gate, &answered](QUrl) -> QCoro::Task<bool> {
    co_await qCoro(&gate, &Gate::released);
    ++answered;
    co_return false;
  });
  // The opener resumes from the event loop: wait for its answer before looking for a message.
  QTest::mouseClick(view_->label(), Qt::LeftButton, {}, linkPoint());
  view_->hide();  // taken off screen, still alive
  emit gate.released();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 1; }));
  EXPECT_TRUE(host_.messages.empty());

  view_->show();
  QTest::mouseClick(view_->label(), Qt::LeftButton, {}, linkPoint());
  // Deleted while its opener still waits, so whatever continues after the answer must not touch
  // the view.
  delete view_;  // removed
  view_ = nullptr;
  emit gate.released();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }));
  EXPECT_TRUE(host_.messages.empty());
}

TEST(ContentLinkifiedTextTest, NoHostAboveMeansNoMessageAndNoCrash) {
  useAppTheme();
  LinkifiedText view(QStringLiteral("https://a.example"), bodyStyle());
  view.setLinkOpener([](QUrl) -> QCoro::Task<bool> { co_return false; });
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QSignalSpy opening(&view, &LinkifiedText::linkOpening);
  // Taps through the recognizer, with no mouse position needed. The view is its own window here,
  // so no message host exists among its parents when the opener answers false.
  view.recognizer(0)->tap();
  EXPECT_EQ(opening.count(), 1);
}

TEST(ContentLinkifiedTextTest, SelectableTextTakesFocusWithARingAndPlainTextTakesNone) {
  useAppTheme();
  LinkifiedText plain(QStringLiteral("nothing to click"), bodyStyle());
  EXPECT_EQ(plain.label()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(plain.label()->textInteractionFlags(), Qt::NoTextInteraction);

  LinkifiedText selectable(QStringLiteral("copy me https://a.example"), bodyStyle(), true);
  EXPECT_TRUE(selectable.label()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(selectable.label()->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
  // The default policy leaves the context menu to the label's own handling, which offers copying
  // for selectable text.
  EXPECT_EQ(selectable.label()->contextMenuPolicy(), Qt::DefaultContextMenu);
  ASSERT_NE(selectable.focusRing(), nullptr);
  EXPECT_EQ(selectable.focusRing()->child(), selectable.label());

  selectable.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&selectable));
  QTest::keyClick(&selectable, Qt::Key_Shift);  // keyboard mode
  // The focus reason matters as well as the key press before it: the focus is made to look as if
  // it came from Tab.
  selectable.label()->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(selectable.focusRing()->isShown());
}

}  // namespace
}  // namespace larkspan

#include "linkified_text_test.moc"
