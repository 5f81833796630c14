// Each row view of the conversation, and the composer's keys, against overridden providers.
#include "features/chat/presentation/screen/chat_row_views.h"

#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/linkified_text.h"
#include "core/widgets/reply_quote.h"
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/domain/message_reactions.h"
#include "features/chat/presentation/screen/chat_sheets.h"
#include "features/chat/presentation/screen/composer.h"
#include "features/chat/presentation/screen/reaction_picker.h"
#include "features/connections/domain/connection_providers.h"
#include "platform/state/provider_container.h"
#include "tests/ui/theme/theme_test_support.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace larkspan {
namespace {

// Builds the conversation's widgets one by one and checks their texts, visibility, sizes and
// callbacks without a server. The RowViews fixture overrides the providers so that the ids in an
// entry choose the data: sender "ann" has a profile, message "liked" has reactions, and "call" and
// "gone-text" can be quoted. Its show() mounts a MessageView in a shared host window and calls
// settle(), which runs the event loop ten times so that provider values and layout arrive before
// the test reads them. Clicks come back through ChatRowActions into lists on the fixture. The
// composer, the message sheet and the simpler rows are built directly.
void settle() {
  for (int i = 0; i < 10; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Uses the current date because the day separator test expects "Today"; a fixed date would stop
// matching a day later.
DateTime noon() {
  return DateTime::fromQDateTime(QDateTime(QDate::currentDate(), QTime(12, 5)));
}

// Goes through the same timeLabel() as the app, so the expectations do not fix how a time of day
// is written.
QString timeLabelFor(const DateTime& at) {
  return timeLabel(at.toLocalDateTime());
}

// The base from which the tests change single fields. The status keeps its default, which for an
// own message reads as "Delivered" in the time line. The text follows from the id: "a" gives
// "hello a".
ChatEntry entry(const QString& id, bool mine = false) {
  return ChatEntry{.id = id,
                   .senderId = mine ? "me" : "ann",
                   .text = "hello " + id,
                   .createdAt = noon(),
                   .mine = mine,
                   .onServer = true};
}

ChatMessage quotedMessage(const QString& id) {
  ChatMessage m;
  m.id = id;
  m.senderId = "ann";
  return m;
}

// Members are destroyed in reverse order, so the host goes first and takes its child views with
// it, before the actions and the container those views were given. Keep the host declared last.
class RowViews : public ::testing::Test {
 protected:
  // The message providers are keyed by a pair whose second part is the message id. The overrides
  // must be complete before the container is built, since they are moved into it.
  RowViews() {
    std::vector<state::Override> overrides{
        personProfileProvider.overrideWith([](state::Ref, QString uid) {
          return state::Stream<std::optional<Profile>>::just(
              uid == "ann" ? std::optional(Profile{.uid = uid, .displayName = "Ann Lee"}) : std::nullopt);
        }),
        messageReactionsProvider.overrideWith([](state::Ref, std::pair<QString, QString> key) {
          // The member's own reaction is the heart, the second in the list, so marking the first
          // pill by mistake would be noticed.
          if (key.second != "liked")
            return state::Stream<Reactions>::just(Reactions{});
          return state::Stream<Reactions>::just(Reactions{
              .counts = {{ReactionKind::laugh, 2}, {ReactionKind::heart, 1}}, .mine = ReactionKind::heart});
        }),
        messageMediaProvider.overrideWith([this](state::Ref, std::pair<QString, QString>) {
          // Reads the fixture's field when the provider runs for a message. Media set after a
          // message was shown does not reach that message, so a test sets it first or uses a new
          // id.
          return state::Stream<MessageMedia>::just(media);
        }),
        quotedMessageProvider.overrideWith([](state::Ref, std::pair<QString, QString> key) {
          // Stays empty for ids other than the two below, which is how a quoted message that
          // cannot be found is played.
          std::optional<ChatMessage> m;
          if (key.second == "call") {
            m = quotedMessage("call");
            m->callRecord = CallRecord{};
          } else if (key.second == "gone-text") {
            m = quotedMessage("gone-text");
            m->deleted = true;
          }
          return state::Stream<std::optional<ChatMessage>>::just(m);
        }),
    };
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    actions.openActions = [this](const ChatEntry& e) { opened << e.id; };
    actions.retry = [this](qint64 s) { retried << s; };
    actions.discard = [this](const QString& id) { discarded << id; };
  }

  // Returns a view owned by the host, so the pointer stays valid until the fixture goes and a test
  // can compare several views. They overlap at the host's origin, which does not matter to the
  // checks.
  MessageView* show(const ChatEntry& e, bool showSender = true, bool showMeta = true) {
    auto* view = new MessageView(*container, "c1", actions, &host);
    view->setRow(e, showSender, showMeta);
    // The height depends on the row's content, so it is measured after setRow().
    view->resize(400, view->heightForWidth(400));
    host.resize(400, 600);
    host.show();
    // Needed from the second call on: a child created in a parent that is already visible stays
    // hidden until it is shown, and the isVisible() checks would then fail.
    view->show();
    settle();
    return view;
  }

  AppThemePtr theme = testing::useAppTheme();
  MessageMedia media;
  std::unique_ptr<state::ProviderContainer> container;
  ChatRowActions actions;
  QStringList opened, discarded;
  QList<qint64> retried;
  QWidget host;
};

TEST(MetaLine, TimeEditedAndStatusWords) {
  struct Case {
    const char* name;
    ChatEntry entry;
    QString suffix;
  };
  const QString time = timeLabelFor(noon());
  ChatEntry own = entry("a", true);
  ChatEntry edited = entry("b");
  edited.edited = true;
  // Copied from the edited entry, so that the deleted flag alone accounts for the missing suffix.
  ChatEntry deletedEdited = edited;
  deletedEdited.deleted = true;
  ChatEntry queued = own;
  queued.status = ChatEntryStatus::queued;
  ChatEntry sending = own;
  sending.status = ChatEntryStatus::sending;
  ChatEntry failed = own;
  failed.status = ChatEntryStatus::failed;
  const std::vector<Case> cases{
      {"own delivered", own, " · Delivered"}, {"others' delivered", entry("c"), ""},
      {"edited", edited, " · Edited"},        {"deleted drops Edited", deletedEdited, ""},
      {"queued", queued, " · Queued"},        {"sending", sending, " · Sending"},
      {"failed", failed, " · Not sent"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(metaLineText(c.entry), time + c.suffix) << c.name;
}

TEST_F(RowViews, OwnDeliveredMessageHasNoNameAndSaysDelivered) {
  MessageView* view = show(entry("a", true), false, true);
  EXPECT_FALSE(view->senderName()->isVisible());
  EXPECT_EQ(view->text()->text(), "hello a");
  EXPECT_TRUE(view->text()->isSelectable());
  EXPECT_TRUE(view->metaLine()->text().endsWith("Delivered"));
  EXPECT_TRUE(view->bubble()->mine());
  EXPECT_TRUE(view->actionsButton()->isVisible());
  EXPECT_FALSE(view->recovery()->isVisible());
  // At most 76 % of the row's width.
  EXPECT_LE(view->bubble()->width(), qFloor(400 * 0.76));
  // Allows up to 4 px at the trailing edge: a bubble 120 px wide must start beyond x = 276, so
  // that it ends past 396 of the row's 400.
  EXPECT_GT(view->bubble()->mapTo(view, QPoint(0, 0)).x(), 400 - view->bubble()->width() - 4)
      << "own bubbles sit at the trailing side";
}

TEST_F(RowViews, ALongTextWrapsWithinTheBubbleAndShowsWhole) {
  ChatEntry e = entry("long");
  e.text =
      "Morning! Who is bringing the bread on Saturday? The bakery by the station opens at seven, I think.";
  MessageView* view = show(e);
  // show() measured the row before its events ran; measuring again takes in whatever settling
  // changed.
  view->resize(400, view->heightForWidth(400));
  settle();
  // The text is too long for one line, so the bubble reaches its limit of 304 px, which is 76 % of
  // 400.
  EXPECT_EQ(view->bubble()->width(), qFloor(400 * 0.76));
  EXPECT_GE(view->text()->height(), view->text()->label()->heightForWidth(view->text()->width()))
      << "every wrapped line is inside the bubble";
  EXPECT_LT(show(entry("s"))->bubble()->width(), view->bubble()->width())
      << "a short text's bubble is narrow";
}

// Three steps down: a profile gives the name, an id whose profile is empty gives "Someone", and an
// entry with no sender id gives "Former member".
TEST_F(RowViews, SenderNamesDegrade) {
  EXPECT_EQ(show(entry("a"))->senderName()->text(), "Ann Lee");
  ChatEntry unknown = entry("b");
  unknown.senderId = "nobody";
  EXPECT_EQ(show(unknown)->senderName()->text(), "Someone");
  ChatEntry former = entry("c");
  former.senderId.reset();
  EXPECT_EQ(show(former)->senderName()->text(), "Former member");
}

// The entry is given what a normal row would show: an id with reactions, a reply target that
// resolves and the edited mark. Each absence below therefore comes from the deleted flag, not from
// a lack of data.
TEST_F(RowViews, DeletedMessageIsItalicWithoutQuoteReactionsOrActions) {
  ChatEntry gone = entry("liked");
  gone.deleted = true;
  gone.edited = true;
  gone.text.reset();
  gone.replyToId = "call";
  MessageView* view = show(gone);
  EXPECT_EQ(view->text()->text(), "Message deleted");
  EXPECT_TRUE(view->text()->textStyle().font.italic());
  EXPECT_FALSE(view->text()->isSelectable());
  EXPECT_FALSE(view->quote()->isVisible());
  EXPECT_FALSE(view->reactions()->isVisible());
  EXPECT_FALSE(view->actionsButton()->isVisible());
  EXPECT_FALSE(view->metaLine()->text().contains("Edited"));
  QTest::mouseClick(view->bubble(), Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty()) << "a deleted bubble does not react";
}

// A click on the bubble, Return on the bubble and the actions button lead to the same callback, so
// the one id is expected three times.
TEST_F(RowViews, BubbleOpensActionsByClickAndKeyboard) {
  MessageView* view = show(entry("a"));
  QTest::mouseClick(view->bubble(), Qt::LeftButton);
  view->bubble()->setFocus();
  QTest::keyClick(view->bubble(), Qt::Key_Return);
  QTest::mouseClick(view->actionsButton(), Qt::LeftButton);
  EXPECT_EQ(opened, (QStringList{"a", "a", "a"}));
}

TEST_F(RowViews, ReactionPillsInTheirOrderWithTheMembersOwnMarked) {
  MessageView* view = show(entry("liked"));
  const QList<QLabel*> pills = view->reactions()->pills();
  ASSERT_EQ(pills.size(), 2);
  EXPECT_EQ(pills[0]->text(), ReactionGlyph::glyph(ReactionKind::laugh) + " 2");
  EXPECT_EQ(pills[0]->accessibleName(), "Funny, 2");
  EXPECT_FALSE(pills[0]->property("selected").toBool());
  EXPECT_EQ(pills[1]->accessibleName(), "Love, 1");
  EXPECT_TRUE(pills[1]->property("selected").toBool());
  EXPECT_FALSE(show(entry("plain"))->reactions()->isVisible()) << "no counts, no pills";
  ChatEntry local = entry("liked");
  // The id still has counts in the provider, so the pills can only be hidden because of this flag.
  local.onServer = false;
  EXPECT_FALSE(show(local)->reactions()->isVisible()) << "not on the server yet";
}

TEST_F(RowViews, ReplyQuotesDegrade) {
  struct Case {
    QString replyTo;
    QString text;
  };
  // "missing" has no message behind it, "call" has a call record and no text, and "gone-text" is
  // marked deleted; each must give a phrase in place of the quoted text.
  for (const Case& c : std::vector<Case>{
           {"missing", "Message unavailable"}, {"call", "Call"}, {"gone-text", "Message deleted"}}) {
    ChatEntry reply = entry("r");
    reply.replyToId = c.replyTo;
    MessageView* view = show(reply);
    ASSERT_TRUE(view->quote()->isVisible());
    // The outer quote() is the row's holder, the inner one the widget it shows once there is a
    // reply target; the check guards the calls through it below.
    ASSERT_NE(view->quote()->quote(), nullptr);
    EXPECT_EQ(view->quote()->quote()->quote()->text(), c.text) << c.replyTo.toStdString();
    EXPECT_EQ(view->quote()->quote()->cancelButton(), nullptr) << "no cancel control in the list";
  }
}

// An own reply's quote sits by its bubble on the trailing side, as wide as its text; others' quotes take the
// bubble's share from the leading side.
TEST_F(RowViews, AnOwnRepliesQuoteHugsItsBubble) {
  ChatEntry own = entry("r", true);
  own.replyToId = "call";
  MessageView* mine = show(own);
  ASSERT_TRUE(mine->quote()->isVisible());
  // The quoted text is the single word "Call", far narrower than the 304 px limit, so a quote
  // stretched to the limit would fail here.
  EXPECT_LT(mine->quote()->width(), qFloor(400 * 0.76));
  // Both sides use QRect's inclusive right edge, which is left + width - 1, so they compare
  // without a correction. mapTo() brings the bubble's corner into the row's coordinates, in which
  // the quote's geometry is already given.
  EXPECT_EQ(mine->quote()->geometry().right(),
            mine->bubble()->mapTo(mine, mine->bubble()->rect().topRight()).x());
  EXPECT_GE(mine->quote()->height(), mine->quote()->heightForWidth(mine->quote()->width()));
  ChatEntry others = entry("o");
  others.replyToId = "call";
  EXPECT_EQ(show(others)->quote()->width(), qFloor(400 * 0.76));
}

TEST_F(RowViews, VoiceNoteBeforeItsItemExists) {
  ChatEntry voice = entry("v", true);
  voice.text.reset();
  voice.media = {"m1"};
  // The upload alone says that m1 is a voice note, because the media map is still empty at this
  // point.
  voice.uploads = {PendingMedia{.mediaId = "m1", .kind = MediaKind::voice}};
  MessageView* view = show(voice);
  EXPECT_TRUE(view->caption()->isVisible());
  EXPECT_EQ(view->caption()->text(), "Sending a voice note");
  // Another message, so its media is read afresh.
  media.insert(
      "m1",
      MediaItem{.id = "m1", .messageId = "v2", .kind = MediaKind::voice, .status = MediaStatus::failed});
  voice.id = "v2";
  EXPECT_EQ(show(voice)->caption()->text(), "This voice note could not be prepared.");
  voice.id = "v3";
  // One attachment of another kind is enough to leave the voice caption behind and use the
  // attachment grid.
  voice.media = {"m1", "p1"};
  voice.uploads << PendingMedia{.mediaId = "p1", .kind = MediaKind::image};
  MessageView* grid = show(voice);
  EXPECT_FALSE(grid->bubble()->isVisible()) << "a voice note and a photo show the attachments";
  EXPECT_NE(grid->attachments(), nullptr);
}

// Rows are measured at the whole row's width while a photo grid is drawn at 76 % of it: the row must hold
// the square tile's height at the drawn width, with nothing spare that grows with the width, and a media
// message's empty bubble must ask for no negative height.
TEST_F(RowViews, APhotoRowIsAsTallAsItsTileAtEveryWidth) {
  // Static because the handler below must convert to a plain function pointer and so cannot
  // capture. The list outlives the test, hence the clear() for repeated runs in one process.
  static QStringList warnings;
  warnings.clear();
  // Installed before the view exists, so messages from its first layout are collected as well. The
  // handler applies to the whole process, which is why the previous one is kept and put back.
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
  ChatEntry photo = entry("p", true);
  photo.text.reset();
  photo.media = {"p1"};
  photo.uploads = {PendingMedia{.mediaId = "p1", .kind = MediaKind::image}};
  MessageView* view = show(photo);
  ASSERT_NE(view->attachments(), nullptr);
  // Lays the row out at a width and returns the height left over beside the tile. If the row
  // reserved a square of its full width while the tile took 76 %, the spare would be at least 400
  // - 304 = 96 at the first width and 900 - 684 = 216 at the second, and the comparison below
  // would fail.
  const auto spareAt = [&](int width) {
    host.resize(width, 1200);
    view->resize(width, view->heightForWidth(width));
    settle();
    EXPECT_EQ(view->attachments()->height(), view->attachments()->width()) << "one square tile";
    return view->height() - view->attachments()->height();
  };
  const int narrow = spareAt(400);
  EXPECT_EQ(spareAt(900), narrow) << "the space under the photo does not grow with the width";
  qInstallMessageHandler(previous);
  EXPECT_FALSE(warnings.join('\n').contains("Negative sizes")) << warnings.join('\n').toStdString();
}

TEST_F(RowViews, FailedMessageRecovery) {
  ChatEntry failed = entry("f", true);
  failed.status = ChatEntryStatus::failed;
  failed.onServer = false;
  // Retry reports this number while Discard reports the message id, so the two lists checked below
  // have different types.
  failed.sequence = 7;
  MessageView* view = show(failed);
  ASSERT_TRUE(view->recovery()->isVisible());
  EXPECT_TRUE(view->recovery()->retryButton()->isVisible());
  QTest::mouseClick(view->recovery()->retryButton(), Qt::LeftButton);
  QTest::mouseClick(view->recovery()->discardButton(), Qt::LeftButton);
  EXPECT_EQ(retried, QList<qint64>{7});
  EXPECT_EQ(discarded, QStringList{"f"});
  // With no number to pass on, Retry has nothing to act on and its button must go, while Discard
  // still has the id.
  failed.sequence.reset();
  MessageView* gone = show(failed);
  EXPECT_FALSE(gone->recovery()->retryButton()->isVisible()) << "without its outbox row only Discard";
  EXPECT_TRUE(gone->recovery()->discardButton()->isVisible());
}

// Each kind of failed operation has its own sentence. The object name is built from the message
// id, so "old" gives "failure-old".
TEST_F(RowViews, FailedRequestsByKind) {
  const std::vector<std::pair<ChatOperationKind, QString>> cases{
      {ChatOperationKind::upload, "A photo or video could not be sent."},
      {ChatOperationKind::create, "A message could not be sent."},
      {ChatOperationKind::edit, "An edit could not be saved."},
      {ChatOperationKind::delete_, "A deletion could not be saved."}};
  for (const auto& [kind, text] : cases) {
    FailedRequest request(ChatOverlay{.messageId = "old", .kind = kind, .sequence = 3}, actions);
    EXPECT_EQ(request.error()->message(), text);
    EXPECT_EQ(request.objectName(), "failure-old");
  }
}

TEST_F(RowViews, DayOlderCallAndNotice) {
  DaySeparator day;
  day.setDay(noon());
  EXPECT_EQ(day.text(), "Today");

  int loads = 0;
  // Shown before use, as isVisible() is false for a widget in a window that is not shown. Once
  // loading starts, the progress bar takes the button's place.
  OlderControl older([&] { ++loads; });
  older.show();
  QTest::mouseClick(older.button(), Qt::LeftButton);
  EXPECT_EQ(loads, 1);
  older.setLoading(true);
  EXPECT_FALSE(older.button()->isVisible());
  EXPECT_TRUE(older.progress()->isVisible());

  struct CallCase {
    CallRecord record;
    QString label, icon;
  };
  // Durations are in seconds: 187 is 3 × 60 + 7, so 3:07; 3725 is 3600 + 2 × 60 + 5, so 1:02:05,
  // with minutes padded once there are hours. Calls that did not complete show no duration and use
  // the missed icon of their kind, and the failed one does not name the kind in its label.
  for (const CallCase& c : std::vector<CallCase>{
           {{CallKind::voice, CallOutcome::completed, 187}, "Voice call · 3:07", "voice"},
           {{CallKind::video, CallOutcome::completed, 3725}, "Video call · 1:02:05", "video"},
           {{CallKind::voice, CallOutcome::missed, 0}, "Missed voice call", "missedVoice"},
           {{CallKind::video, CallOutcome::declined, 0}, "Declined video call", "missedVideo"},
           {{CallKind::voice, CallOutcome::failed, 0}, "Call couldn't connect", "missedVoice"}}) {
    CallLine line;
    ChatEntry call = entry("call");
    call.callRecord = c.record;
    line.setEntry(call);
    EXPECT_EQ(line.text(), c.label + " · " + timeLabelFor(noon()));
    EXPECT_EQ(line.iconName(), c.icon);
  }

  // Counts into the same variable as the older control, which left it at 1, so one click here
  // gives 2.
  Notice notice("This conversation could not be loaded.", "Try again", [&] { ++loads; });
  QTest::mouseClick(notice.button(), Qt::LeftButton);
  EXPECT_EQ(loads, 2);
}

TEST(Composer, EnterAddsALineAndTheFieldGrowsToFiveLines) {
  const AppThemePtr theme = testing::useAppTheme();
  Composer composer;
  composer.resize(400, 200);
  composer.show();
  composer.field()->setFocus();
  EXPECT_FALSE(composer.sendButton()->isEnabled());
  QTest::keyClicks(composer.field(), "one");
  EXPECT_TRUE(composer.sendButton()->isEnabled());
  const int oneLine = composer.field()->height();
  EXPECT_EQ(oneLine, Composer::kControlSize);
  int sends = 0;
  QObject::connect(&composer, &Composer::submitRequested, [&] { ++sends; });
  // Return on the main keyboard and Enter on the keypad are separate keys in Qt. Both are pressed
  // in this test, and both must add a line instead of sending.
  QTest::keyClick(composer.field(), Qt::Key_Return);
  QTest::keyClicks(composer.field(), "two");
  EXPECT_EQ(composer.text(), "one\ntwo");
  EXPECT_EQ(sends, 0) << "no key sends";
  EXPECT_EQ(composer.visibleLines(), 2);
  EXPECT_GT(composer.field()->height(), oneLine);
  // Six more line breaks after "one" and "two" make eight lines of text, while the visible count
  // stops at the maximum.
  for (int i = 0; i < 6; ++i)
    QTest::keyClick(composer.field(), Qt::Key_Enter);
  EXPECT_EQ(composer.visibleLines(), Composer::kMaxLines);
  // Taken when the limit is already passed, so that one more line break must leave the height as
  // it is.
  const int five = composer.field()->height();
  QTest::keyClick(composer.field(), Qt::Key_Return);
  EXPECT_EQ(composer.field()->height(), five) << "past five lines the field scrolls";
  QTest::mouseClick(composer.sendButton(), Qt::LeftButton);
  EXPECT_EQ(sends, 1);
}

TEST(Composer, SendNeedsTextAndAnEnabledComposerAndEditingSaves) {
  const AppThemePtr theme = testing::useAppTheme();
  Composer composer;
  composer.show();
  // Only spaces, a line break and a tab: the field is not empty, but there is nothing to send.
  composer.setText("  \n \t ");
  EXPECT_FALSE(composer.sendButton()->isEnabled()) << "white space only";
  composer.setText("hi");
  EXPECT_TRUE(composer.sendButton()->isEnabled());
  composer.setComposerEnabled(false);
  EXPECT_FALSE(composer.sendButton()->isEnabled());
  EXPECT_FALSE(composer.field()->isEnabled());
  EXPECT_FALSE(composer.attachButton()->isEnabled());
  // Enabled again before the editing checks, so that what changes next comes from setEditing()
  // alone.
  composer.setComposerEnabled(true);
  EXPECT_EQ(composer.sendButton()->toolTip(), "Send message");
  EXPECT_EQ(composer.attachButton()->toolTip(), "Send a photo or video");
  EXPECT_EQ(composer.field()->placeholderText(), "Message");
  composer.setEditing(true);
  EXPECT_FALSE(composer.attachButton()->isVisible());
  EXPECT_EQ(composer.sendButton()->toolTip(), "Save message");
  EXPECT_EQ(composer.field()->placeholderText(), "Edit your message");
  EXPECT_FALSE(composer.recordButton()->isVisible()) << "no voice notes on this desktop";
}

// The labels are compared in order, and "ReactionPicker" marks the place where the picker sits
// among the buttons. Copy and Edit need a text; Reply, reactions and Delete need a message that is
// on the server.
TEST(MessageActions, EntriesFollowTheMessage) {
  const AppThemePtr theme = testing::useAppTheme();
  QWidget parent;
  struct Case {
    const char* name;
    ChatEntry entry;
    QStringList labels;
  };
  ChatEntry own = entry("a", true);
  ChatEntry queuedOwn = own;
  queuedOwn.onServer = false;
  queuedOwn.status = ChatEntryStatus::queued;
  ChatEntry ownMedia = own;
  ownMedia.text.reset();
  ownMedia.media = {"m"};
  const std::vector<Case> cases{
      {"someone else's", entry("b"), {"Reply", "Copy message", "ReactionPicker", "Report message"}},
      {"own delivered text",
       own,
       {"Reply", "Copy message", "ReactionPicker", "Edit message", "Delete message"}},
      {"own queued text: copy only", queuedOwn, {"Copy message"}},
      {"own media: no copy, no edit", ownMedia, {"Reply", "ReactionPicker", "Delete message"}},
  };
  for (const Case& c : cases) {
    // Both flags stay true in each case, so the differences between the lists come from the entry
    // alone.
    MessageActionsSheet sheet(c.entry, true, true, &parent);
    EXPECT_EQ(sheet.labels(), c.labels) << c.name;
  }
  MessageActionsSheet sheet(entry("b"), true, true, &parent);
  QStringList labels;
  // Walks the shared list of kinds, so the check covers both the order of the kinds and the name a
  // screen reader gives each button.
  for (ReactionKind kind : kReactionKinds)
    labels << sheet.picker()->button(kind)->accessibleName();
  EXPECT_EQ(labels, (QStringList{"Love", "Funny", "Yes", "Celebrate", "Sad", "Surprised"}));
  QTest::mouseClick(sheet.picker()->button(ReactionKind::sad), Qt::LeftButton);
  // A chosen reaction is reported through reaction() while answer() stays empty, so a caller has
  // to look at both to know what the member picked.
  EXPECT_EQ(sheet.reaction(), ReactionKind::sad);
  EXPECT_FALSE(sheet.answer().has_value());
  EXPECT_EQ(DeleteConfirmation::bodyFor(false),
            "Everyone in the circle sees that it was deleted. Its text is removed.");
}

}  // namespace
}  // namespace larkspan
