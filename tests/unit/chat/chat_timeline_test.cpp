// The timeline's merge: server copies with the overlays of their writes, the member's new messages, upload
// groups, failed rows, order, and which rows may be edited.
#include "features/chat/domain/chat_timeline.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace larkspan {
namespace {

const QString kMe = QStringLiteral("me");

// Turns whole seconds into a time in microseconds, so at(10) is 10,000,000 microseconds after the
// epoch.
DateTime at(qint64 seconds) {
  return DateTime::fromMicrosSinceEpoch(seconds * 1'000'000);
}

// A server copy, by default the member's own and never edited: editedAt stays unset whatever the
// revision, which is why rows at revision 1 can still expect edited to be false.
ChatMessage server(const QString& id, qint64 seconds, qint64 revision = 0, const QString& sender = kMe,
                   std::optional<QString> text = QStringLiteral("server text")) {
  ChatMessage m;
  m.id = id;
  m.senderId = sender;
  m.text = std::move(text);
  m.createdAt = at(seconds);
  m.updatedAt = at(seconds);
  // Kept in step with createdAt, since both describe the same moment.
  m.createdAtSeconds = seconds;
  m.revision = revision;
  m.lastOperationId = id;
  return m;
}

// A local write laid over a message. The revision is the one the message will have once the write
// is applied, so an edit of a message at revision 0 carries 1.
ChatOverlay overlay(const QString& id, ChatOperationKind kind, qint64 revision, ChatEntryStatus status,
                    std::optional<QString> text = std::nullopt, qint64 seconds = 100) {
  ChatOverlay o;
  o.messageId = id;
  o.kind = kind;
  o.revision = revision;
  o.status = status;
  o.text = std::move(text);
  o.at = at(seconds);
  return o;
}

// One file of a message with media. Its id is the message's id, which is how uploads and their
// create end up in one row; the sequence gives the place in the queue.
ChatOverlay upload(const QString& id, const QString& mediaId, ChatEntryStatus status, qint64 sequence) {
  ChatOverlay o = overlay(id, ChatOperationKind::upload, 1, status);
  o.item = PendingMedia{.mediaId = mediaId, .kind = MediaKind::image, .extension = "jpg"};
  o.sequence = sequence;
  return o;
}

using Kind = ChatOperationKind;
using Status = ChatEntryStatus;

// One line of the table: the input of composeChatEntries() and the rows it must give. A case with
// no rows means that the input must not show up at all.
struct Case {
  const char* name;
  QList<ChatMessage> messages;
  std::optional<QString> uid;
  QList<ChatOverlay> overlays;
  // Expected: id, text, deleted, edited, revision, status, mine, onServer per row, oldest first.
  struct Row {
    QString id;
    std::optional<QString> text;
    bool deleted;
    bool edited;
    qint64 revision;
    Status status;
    bool mine;
    bool onServer;
  };
  QList<Row> rows;
};

class ComposeChatEntries : public ::testing::TestWithParam<Case> {};

TEST_P(ComposeChatEntries, Rows) {
  const Case& c = GetParam();
  const QList<ChatEntry> rows = composeChatEntries(c.messages, c.uid, c.overlays);
  // Stops the test on a wrong count, because the loop indexes the expected rows by the position of
  // the actual ones.
  ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const auto& want = c.rows[i];
    const ChatEntry& got = rows[i];
    // Adds the actual row to any failure message in this pass of the loop.
    SCOPED_TRACE(got.toString().toStdString());
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.deleted, want.deleted);
    EXPECT_EQ(got.edited, want.edited);
    EXPECT_EQ(got.revision, want.revision);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.mine, want.mine);
    EXPECT_EQ(got.onServer, want.onServer);
  }
}

const QString kServer = QStringLiteral("server text");

// The overlay with the highest revision decides text and deletion, if it is above the server's.
// With the server at 0 and edits at 2 and 1, the row shows the text of 2. If the server already
// has revision 1, its text stays and the edit at 1 adds only its status. A failed overlay outranks
// sending and queued ones. Edits and uploads make no row of their own; only a server copy or a
// create does.
INSTANTIATE_TEST_SUITE_P(
    Table, ComposeChatEntries,
    ::testing::Values(
        Case{"nothing", {}, kMe, {}, {}},
        Case{"server rows only; mine by sender",
             {server("b", 20, 0, "other"), server("a", 10)},
             kMe,
             {},
             {{"a", kServer, false, false, 0, Status::delivered, true, true},
              {"b", kServer, false, false, 0, Status::delivered, false, true}}},
        Case{"no uid: nothing is mine",
             {server("a", 10)},
             std::nullopt,
             {},
             {{"a", kServer, false, false, 0, Status::delivered, false, true}}},
        Case{"a later copy of an id replaces the earlier",
             {server("a", 10, 0), server("a", 10, 1, kMe, "newer")},
             kMe,
             {},
             {{"a", "newer", false, false, 1, Status::delivered, true, true}}},
        Case{"a queued new message is a local row",
             {},
             kMe,
             {overlay("n", Kind::create, 0, Status::queued, "hi")},
             {{"n", "hi", false, false, 0, Status::queued, true, false}}},
        Case{"edits given out of order: the highest revision decides",
             {server("a", 10, 0)},
             kMe,
             {overlay("a", Kind::edit, 2, Status::queued, "two"),
              overlay("a", Kind::edit, 1, Status::queued, "one")},
             {{"a", "two", false, true, 2, Status::queued, true, true}}},
        Case{"an edit the server already has: server text, the edit's status",
             {server("a", 10, 1, kMe, "applied")},
             kMe,
             {overlay("a", Kind::edit, 1, Status::sending, "applied locally")},
             {{"a", "applied", false, false, 1, Status::sending, true, true}}},
        Case{"a delete above an edit: no text, deleted and edited",
             {server("a", 10, 0)},
             kMe,
             {overlay("a", Kind::edit, 1, Status::queued, "x"),
              overlay("a", Kind::delete_, 2, Status::queued)},
             {{"a", std::nullopt, true, true, 2, Status::queued, true, true}}},
        Case{"an edit of a message nobody holds makes no row",
             {},
             kMe,
             {overlay("gone", Kind::edit, 1, Status::queued, "x")},
             {}},
        Case{
            "uploads without their message make no row", {}, kMe, {upload("u", "m1", Status::queued, 1)}, {}},
        Case{"a failed row wins over sending and queued",
             {server("a", 10, 0)},
             kMe,
             {overlay("a", Kind::edit, 1, Status::sending, "x"),
              overlay("a", Kind::delete_, 2, Status::failed)},
             {{"a", std::nullopt, true, true, 2, Status::failed, true, true}}},
        Case{"equal times are ordered by id; local rows by enqueue time",
             {server("b", 10), server("a", 10)},
             kMe,
             {overlay("c", Kind::create, 0, Status::queued, "later", 5)},
             {{"c", "later", false, false, 0, Status::queued, true, false},
              {"a", kServer, false, false, 0, Status::delivered, true, true},
              {"b", kServer, false, false, 0, Status::delivered, true, true}}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so other characters
      // are dropped: "no uid: nothing is mine" becomes "nouidnothingismine". Case names must still
      // differ after that, since duplicate test names are rejected.
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
          name += *c;
      return name;
    });

TEST(ComposeChatEntriesDetail, UploadGroupSharesTheRowOfItsCreateAndNamesTheFirstFailedRow) {
  // The create is queued behind its uploads, at sequence 3 after 1 and 2, and lists both media
  // ids.
  ChatOverlay create = overlay("m", Kind::create, 0, Status::queued);
  create.mediaIds = {"m1", "m2"};
  create.sequence = 3;
  const QList<ChatEntry> rows = composeChatEntries(
      {}, kMe, {upload("m", "m1", Status::sending, 1), upload("m", "m2", Status::failed, 2), create});
  ASSERT_EQ(rows.size(), 1);
  // Three states meet in one row: sending, failed and queued. Failed wins.
  EXPECT_EQ(rows[0].status, Status::failed);
  // The row carries the sequence of the failed upload, not that of the first upload (1) or of the
  // create (3), so it points at the queue entry that failed.
  EXPECT_EQ(rows[0].sequence, 2);
  EXPECT_EQ(rows[0].media, QStringList({"m1", "m2"}));
  ASSERT_EQ(rows[0].uploads.size(), 2);
  EXPECT_EQ(rows[0].uploads[0].mediaId, "m1");
  EXPECT_FALSE(rows[0].editable());
}

TEST(ComposeChatEntriesDetail, ServerCopyKeepsEditTimeAndCallRecord) {
  ChatMessage edited = server("a", 10, 1);
  // No overlay is present, so the edited mark has to come from the server's edit time.
  edited.editedAt = at(11);
  // A call record from another member with no text; the row must keep the text absent and not turn
  // it into an empty string.
  ChatMessage call = server("b", 12, 0, "other", std::nullopt);
  call.callRecord = CallRecord{CallKind::video, CallOutcome::missed, 0};
  const QList<ChatEntry> rows = composeChatEntries({edited, call}, kMe, {});
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].edited);
  EXPECT_EQ(rows[1].callRecord, call.callRecord);
  EXPECT_EQ(rows[1].text, std::nullopt);
}

TEST(ChatEntryEditable, OnlyTheMembersOwnDeliveredTextOnTheServer) {
  // The status is left at its default, and the row is editable only because that default counts as
  // delivered.
  ChatEntry row{.id = "a", .mine = true, .onServer = true};
  EXPECT_TRUE(row.editable());
  // Changes one property of a fresh copy and asks again, so each condition is shown to be enough
  // on its own to forbid editing.
  auto with = [row](auto change) {
    ChatEntry copy = row;
    change(copy);
    return copy.editable();
  };
  EXPECT_FALSE(with([](ChatEntry& e) { e.media = {"m1"}; }));
  EXPECT_FALSE(with([](ChatEntry& e) { e.onServer = false; }));
  EXPECT_FALSE(with([](ChatEntry& e) { e.deleted = true; }));
  EXPECT_FALSE(with([](ChatEntry& e) { e.mine = false; }));
  for (auto status : {Status::queued, Status::sending, Status::failed})
    EXPECT_FALSE(with([status](ChatEntry& e) { e.status = status; }));
}

TEST(ChatOverlayOf, RevisionStatusAndFailureFromTheRow) {
  PendingChatOperation row;
  row.sequence = 7;
  row.operation.messageId = "a";
  row.operation.kind = Kind::edit;
  row.operation.expectedRevision = 2;
  row.operation.text = "t";
  row.status = OutboxStatus::failed;
  row.failureCode = "conflict";
  row.enqueuedAt = QDateTime::fromSecsSinceEpoch(50);
  const ChatOverlay o = ChatOverlay::of(row);
  // An edit that expects revision 2 produces revision 3, the number the overlay has to carry to
  // rank above the server copy.
  EXPECT_EQ(o.revision, 3);
  EXPECT_EQ(o.status, Status::failed);
  EXPECT_EQ(o.sequence, 7);
  EXPECT_EQ(o.failureCode, "conflict");
  // The queue's time of 50 seconds becomes the overlay's own time type without a shift.
  EXPECT_EQ(o.at, at(50));
  row.operation.kind = Kind::create;
  row.status = OutboxStatus::sending;
  // A create always yields revision 0. The expected revision of 2 is still set on the row and has
  // to be ignored.
  EXPECT_EQ(ChatOverlay::of(row).revision, 0);
  EXPECT_EQ(ChatOverlay::of(row).status, Status::sending);
  // The row still holds the old failure code, but the overlay passes a code on only for a failed
  // row, so a retry in progress does not show the previous error.
  EXPECT_EQ(ChatOverlay::of(row).failureCode, std::nullopt);
}

}  // namespace
}  // namespace larkspan
