// The circle chat screen over an in-memory chat backend: typing and sending, replying, editing and deleting
// through the message actions, the states of the upper region, read marks against the window's attention,
// and screenshots narrow and wide with light traffic and with 5,000 messages.
#include "features/chat/presentation/screen/circle_chat_screen.h"

#include "core/desktop/desktop_update_providers.h"
#include "core/firebase/firebase_providers.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/reply_quote.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/screen/chat_row_model.h"
#include "features/chat/presentation/screen/chat_sheets.h"
#include "features/chat/presentation/screen/composer.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/scripted_chat_backend.h"
#include "tests/ui/theme/theme_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace larkspan {
namespace {

// Runs the chat screen against scripted doubles, driving it with key and mouse events and reading
// back what it stored or shows. The fixture's constructor swaps the providers for the doubles, and
// open() then builds the screen and feeds it a first list of messages and the window's focus. What
// the member does is checked in two places: the operations in the store, through ops(), and the
// state the view reports. Changes reach the view through the event loop, so the helpers call
// settle() before a test looks at a result.
const QString kMe = QStringLiteral("me");
const QString kCircle = QStringLiteral("c1");

// A round handles waiting events for at most 5 ms and ends sooner when none are left, so the
// rounds give chained updates several turns rather than a fixed pause. Deferred deletions are sent
// by hand because processEvents outside a running event loop does not carry them out.
void settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // closed sheets
  }
}

// Builds a message that was never edited: updatedAt equals createdAt, and the id doubles as the
// last operation's id. Both forms of the creation time come from the same instant, so they agree.
ChatMessage message(const QString& id, const QDateTime& at, const QString& sender, const QString& text) {
  ChatMessage m;
  m.id = id;
  m.senderId = sender;
  m.text = text;
  m.createdAt = DateTime::fromQDateTime(at);
  m.updatedAt = m.createdAt;
  m.createdAtSeconds = at.toSecsSinceEpoch();
  m.lastOperationId = id;
  return m;
}

// Newest first, as the live query gives them: a conversation between Ann, Bo and the member.
QList<ChatMessage> conversation(int count) {
  static const QStringList lines{
      "Morning! Who is bringing the bread on Saturday?",
      "I can, the bakery by the station opens at 7.",
      "Great. I'll bring cheese and the big thermos.",
      "Does anyone know if the trail to the lake is open again? Last time it was closed after the storm "
      "and we had to go round by the road, which took forever.",
      "It is, they fixed the bridge in October: https://example.org/trails",
      "ok"};
  // Six senders run in step with the six lines, so a number has the same sender and text whatever
  // the count. The edit and delete tests rely on m00001 being the member's own message about the
  // bakery.
  static const QStringList senders{"ann", kMe, "bo", "ann", "bo", kMe};
  const QDateTime end = QDateTime(QDate::currentDate(), QTime(18, 0));
  QList<ChatMessage> list;
  // Counts down so that the highest number comes first. With a count of 3, m00002 from Bo is at
  // 18:00, m00001 from the member at 17:35 and m00000 from Ann at 17:10, 1500 seconds apart.
  for (int i = count - 1; i >= 0; --i) {
    const QDateTime at = end.addSecs(-qint64(count - 1 - i) * 1500);
    list << message(QStringLiteral("m%1").arg(i, 5, 10, QChar('0')), at, senders[i % senders.size()],
                    lines[i % lines.size()]);
  }
  return list;
}

class ChatScreen : public ::testing::Test {
 protected:
  // The doubles are members with initializers, so they exist before this body hands them over. The
  // casts give the providers pointers of the interface types, while the tests keep the concrete
  // pointers to script failures and feed data.
  ChatScreen() {
    std::vector<state::Override> overrides{
        connectionUidProvider.overrideWithValue(std::optional<QString>(kMe)),
        circleAccessProvider.overrideWith([](state::Ref, QString) { return true; }),
        outboxStoreProvider.overrideWithValue(std::static_pointer_cast<OutboxStore>(store)),
        chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(repository)),
        firebaseProjectIdProvider.overrideWithValue(QStringLiteral("test-project")),
        telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
        mediaRepositoryProvider.overrideWithValue(std::static_pointer_cast<MediaRepository>(media)),
        windowFocusedProvider.overrideWith([this](state::Ref) { return focus.stream(); }),
        personProfileProvider.overrideWith([](state::Ref, QString uid) {
          const QHash<QString, QString> names{{"ann", "Ann Lee"}, {"bo", "Bo Chen"}, {kMe, "Me"}};
          return state::Stream<std::optional<Profile>>::just(
              Profile{.uid = uid, .displayName = names.value(uid)});
        }),
    };
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
  }
  // The screen goes first because it was built on a reference to the container. Events left over
  // from the teardown are then handled while the doubles, which are members, still exist.
  ~ChatScreen() override {
    screen.reset();
    container.reset();
    QCoreApplication::processEvents();
  }

  // The screen is shown and settled before it gets any data, so it passes through its waiting
  // state first. The hooks are handed over here, so a test that sets one must do so before calling
  // open(). The final relayout makes the list's geometry current for the caller.
  CircleChatView* open(const QList<ChatMessage>& latest, QSize size = {420, 760}) {
    screen = std::make_unique<CircleChatScreen>(*container, kCircle, hooks);
    screen->resize(size);
    screen->show();
    settle();
    repository->latest.add(latest);
    focus.add(true);
    settle();
    view()->list()->relayoutNow();
    return view();
  }
  CircleChatView* view() { return screen->view(); }
  Composer* composer() { return view()->composer(); }
  void type(const QString& text) {
    composer()->field()->setFocus();
    QTest::keyClicks(composer()->field(), text);
  }
  void send() {
    QTest::mouseClick(composer()->sendButton(), Qt::LeftButton);
    settle();
  }
  // Opens an entry's actions and chooses `label`.
  void choose(const QString& messageId, const QString& label) {
    const ChatEntry e = entry(messageId);
    view()->openActions(e);
    settle();
    // The sheet is looked up among the view's children, so one closed earlier must be gone by now
    // or it could be found instead. The deferred deletions in settle() see to that.
    auto* sheet = view()->findChild<MessageActionsSheet*>();
    // A failed ASSERT here returns from this helper and not from the calling test, which goes on
    // to its next step.
    ASSERT_NE(sheet, nullptr);
    QPushButton* button = sheet->entry(label);
    ASSERT_NE(button, nullptr) << label.toStdString();
    button->click();
    settle();
  }
  ChatEntry entry(const QString& id) {
    for (const ChatRow& row : view()->rows()->rows())
      if (row.kind == ChatRow::Kind::message && row.entry.id == id)
        return row.entry;
    // ASSERT cannot be used in a function that returns a value, so a missing row is recorded as a
    // failure and the caller goes on with an empty entry.
    ADD_FAILURE() << "no row " << id.toStdString();
    return {};
  }
  // Gives a copy of the operations as they stand in the store now, so a test calls it again after
  // each step.
  QList<ChatOperation> ops() {
    QList<ChatOperation> out;
    for (const auto& row : store->rows)
      out << row.operation;
    return out;
  }
  void shot(const QString& name) {
    view()->list()->relayoutNow();
    settle();
    // The test fails if the picture cannot be written; its pixels are not compared with anything.
    ASSERT_TRUE(screen->grab().save(QDir(QStringLiteral(LARKSPAN_CHAT_SCREEN_SHOT_DIR)).filePath(name)));
  }

  AppThemePtr theme = testing::useAppTheme();
  std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  std::shared_ptr<CountingTelemetry> telemetry = std::make_shared<CountingTelemetry>();
  std::shared_ptr<RecordingMediaRepository> media = std::make_shared<RecordingMediaRepository>();
  // Feeds windowFocusedProvider: adding true or false plays the window gaining or losing
  // attention.
  state::StreamController<bool> focus;
  ChatScreenHooks hooks;
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<CircleChatScreen> screen;
};

TEST_F(ChatScreen, TypesAndSendsThenRepliesEditsAndDeletes) {
  open(conversation(3));
  type("Hello");
  // Return puts a line break into the draft instead of sending it, which is why one operation with
  // the text "Hello\nthere" is expected below.
  QTest::keyClick(composer()->field(), Qt::Key_Return);
  type("there");
  send();
  ASSERT_EQ(ops().size(), 1);
  EXPECT_EQ(ops()[0].kind, ChatOperationKind::create);
  EXPECT_EQ(composer()->text(), "") << "a sent draft is emptied";
  const QString sentId = ops()[0].messageId;
  // The backend's live list never received this message, so finding its row shows that a stored
  // operation appears in the conversation before it is delivered.
  const ChatEntry queued = entry(sentId);
  EXPECT_EQ(queued.text, "Hello\nthere");
  EXPECT_EQ(queued.status, ChatEntryStatus::queued);

  // Reply to Ann's message: the quote shows above the composer and goes with the next send.
  choose("m00000", "Reply");
  ASSERT_TRUE(view()->replyTo().has_value());
  EXPECT_TRUE(view()->replyQuote()->isVisible());
  EXPECT_EQ(screen->window()->focusWidget(), composer()->field());
  type("Yes!");
  send();
  ASSERT_EQ(ops().size(), 2);
  EXPECT_EQ(ops()[1].replyToId, "m00000");
  EXPECT_FALSE(view()->replyTo().has_value());

  // Edit the member's own delivered message: its text comes into the composer, "Save message" stores it.
  choose("m00001", "Edit message");
  ASSERT_TRUE(view()->editing().has_value());
  EXPECT_TRUE(view()->editingBanner()->isVisible());
  EXPECT_EQ(composer()->text(), "I can, the bakery by the station opens at 7.");
  EXPECT_EQ(composer()->sendButton()->toolTip(), "Save message");
  QTest::keyClicks(composer()->field(), " Or 8.");
  send();
  ASSERT_EQ(ops().size(), 3);
  EXPECT_EQ(ops()[2].kind, ChatOperationKind::edit);
  EXPECT_EQ(ops()[2].messageId, "m00001");
  EXPECT_FALSE(view()->editing().has_value());
  EXPECT_EQ(composer()->text(), "");

  // Delete it, after the confirmation.
  store->rows.clear();
  // The rows were changed behind the store's back, so its listeners have to be told. With the
  // earlier operations gone, the deletion is the single operation counted below.
  store->changed();
  settle();
  choose("m00001", "Delete message");
  auto* confirm = view()->findChild<DeleteConfirmation*>();
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->deleteButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(ops().size(), 1);
  EXPECT_EQ(ops()[0].kind, ChatOperationKind::delete_);
  EXPECT_FALSE(view()->errorText().has_value());
}

// Choosing "Delete message" must store nothing by itself; the operation may come from the
// confirmation's delete button but not from its keep button.
TEST_F(ChatScreen, KeepChoosingKeepDeletesNothing) {
  open(conversation(3));
  choose("m00001", "Delete message");
  auto* confirm = view()->findChild<DeleteConfirmation*>();
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->keepButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(ops().isEmpty());
}

TEST_F(ChatScreen, AFailedStoreKeepsTheEditedDraftAndTheEdit) {
  open(conversation(3));
  choose("m00001", "Edit message");
  composer()->setText("A better sentence");
  // Stays set to the end of the test, so the edit here and the reply further down are both refused
  // by the store.
  store->failing = true;
  send();
  ASSERT_TRUE(view()->errorText().has_value()) << "the store's failure is told";
  EXPECT_FALSE(view()->errorText()->isEmpty());
  EXPECT_TRUE(view()->errorLine()->isVisible());
  EXPECT_EQ(composer()->text(), "A better sentence");
  ASSERT_TRUE(view()->editing().has_value());
  EXPECT_EQ(view()->editing()->id, "m00001");
  // The view must leave its busy state after a failure too, or the member could not try again.
  EXPECT_FALSE(view()->busy());

  // The same for a send with a reply.
  view()->findChild<QPushButton*>();
  QTest::mouseClick(view()->cancelEditButton(), Qt::LeftButton);
  EXPECT_FALSE(view()->editing().has_value());
  // Cancelling an edit empties the composer, so "Sure" below is typed into an empty field and not
  // behind the edited text.
  EXPECT_EQ(composer()->text(), "");
  choose("m00000", "Reply");
  type("Sure");
  send();
  EXPECT_TRUE(view()->errorText().has_value());
  EXPECT_EQ(composer()->text(), "Sure");
  EXPECT_TRUE(view()->replyTo().has_value());
}

// Going from an edit to a reply ends the edit but leaves its text in the composer, unlike the
// cancel button, which empties it.
TEST_F(ChatScreen, ChoosingReplyWhileEditingKeepsTheTextAsTheReplysDraft) {
  open(conversation(3));
  choose("m00001", "Edit message");
  choose("m00000", "Reply");
  EXPECT_FALSE(view()->editing().has_value());
  EXPECT_TRUE(view()->replyTo().has_value());
  EXPECT_EQ(composer()->text(), "I can, the bakery by the station opens at 7.");
}

TEST_F(ChatScreen, CopyRefusedShowsNoStateChange) {
  QStringList copied;
  bool refuse = false;
  // Set before open(), which passes the hooks to the screen. The return value tells the screen
  // whether the copy worked, and the flag is captured by reference so that the second copy can be
  // refused.
  hooks.copy = [&](const QString& text) {
    copied << text;
    return !refuse;
  };
  open(conversation(3));
  choose("m00000", "Copy message");
  EXPECT_EQ(copied, QStringList{"Morning! Who is bringing the bread on Saturday?"});
  refuse = true;
  choose("m00000", "Copy message");
  EXPECT_FALSE(view()->errorText().has_value()) << "a refused copy changes no state";
}

TEST_F(ChatScreen, UpperRegionStates) {
  // An empty list still counts as an answer from the backend, so the view shows its empty notice
  // and not a waiting state.
  open({});
  ASSERT_NE(view()->notice(), nullptr);
  EXPECT_EQ(static_cast<Notice*>(view()->notice())->label()->text(),
            "No messages yet. Say hello to start this conversation.");
  shot("chat_empty.png");
}

TEST_F(ChatScreen, ReadMarksFollowTheWindowsFocus) {
  open(conversation(3));
  settle();
  // Opening with focus may already have made marks, so the count is taken as a starting point.
  // With n marks here, the message that arrives without focus must leave n, and the return of
  // focus must make it n + 1.
  const auto marks = repository->marks.size();
  focus.add(false);
  settle();
  // The late message goes in front because the list runs from newest to oldest.
  repository->latest.add(QList<ChatMessage>{message("late", QDateTime::currentDateTime(), "ann", "hi")} +
                         conversation(3));
  settle();
  EXPECT_EQ(repository->marks.size(), marks) << "no mark while the window is not focused";
  focus.add(true);
  settle();
  EXPECT_EQ(repository->marks.size(), marks + 1) << "the mark follows when focus returns";
}

TEST_F(ChatScreen, ScreenshotsNarrowAndWideWithLightTraffic) {
  const QList<ChatMessage> eight = conversation(8);
  // The list is newest first, so index 0 is m00007 and index 3 is m00004, the message that is
  // replied to below.
  repository->quoted.insert("m00004", eight[3]);
  open(eight);
  choose("m00004", "Reply");
  shot("chat_light_narrow.png");
  screen->resize(1100, 760);
  settle();
  shot("chat_light_wide.png");
}

TEST_F(ChatScreen, FiveThousandMessagesBuildOnlyTheRowsInView) {
  // The live page holds the newest 50; the rest of the history comes through an older page.
  const QList<ChatMessage> all = conversation(5000);
  open(all.mid(0, 50));
  // The older page must be in place before the click that asks for it. It holds the remaining
  // 4,950 messages, which with the 50 live ones make the 5,000 counted below.
  repository->pages << all.mid(50);
  QTest::mouseClick(view()->findChild<OlderControl*>()->button(), Qt::LeftButton);
  settle(40);
  // Rows of other kinds can stand between the messages, so the count filters by kind.
  EXPECT_EQ(std::count_if(view()->rows()->rows().begin(), view()->rows()->rows().end(),
                          [](const ChatRow& r) { return r.kind == ChatRow::Kind::message; }),
            5000);
  view()->list()->relayoutNow();
  // The model has 5,000 message rows, but the widgets must stay in proportion to the viewport. A
  // limit near 60 fails as soon as widgets are made per message.
  EXPECT_LT(view()->list()->pooledWidgetCount(), 60);
  QScrollBar* bar = view()->list()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum()) << "the list opens at the newest message";
  shot("chat_5000_narrow.png");
  screen->resize(1100, 760);
  settle();
  shot("chat_5000_wide.png");
  // Scroll up through part of the history; widgets are handed on, not made per message.
  for (int i = 0; i < 200; ++i) {
    // 200 steps of 120 pixels move 24,000 pixels up, with events handled after each step so that
    // the list can reuse its widgets along the way.
    bar->setValue(bar->value() - 120);
    QCoreApplication::processEvents();
  }
  EXPECT_LT(view()->list()->pooledWidgetCount(), 80);
  shot("chat_5000_scrolled.png");
}

}  // namespace
}  // namespace larkspan
