// The read side on the in-memory document database: history order and pages, documents left out (pending
// creation time, unreadable), decryption with its key reads and cache, single messages and the read mark.
#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/firebase_chat_repository.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::Value;
using fb::firestore::testing::await;
using fb::firestore::testing::waitUntil;

// The text shown in place of a message that cannot be opened. It is distinct from no text at all,
// which textOf() reports as an empty optional for a deleted message.
const QString kUnreadable = QStringLiteral("Unable to decrypt this message.");

// Builds a complete, readable message document. Tests start from it and break one field at a time,
// so a message left out or changed can be put down to that field.
MapValue plain(const QString& text, qint64 seconds, int nanos = 0, const QString& sender = "alice") {
  return MapValue{{"senderId", sender},
                  {"type", "text"},
                  {"text", text},
                  {"media", Value(fb::firestore::ArrayValue{})},
                  {"createdAt", Timestamp(seconds, nanos)},
                  {"updatedAt", Timestamp(seconds, nanos)},
                  {"editedAt", Value()},
                  {"deleted", false},
                  {"revision", 0},
                  {"lastOperationId", "op"}};
}

class ChatReadTest : public fb::firestore::testing::ClientFixture {
 protected:
  QString path(const QString& id) { return "circles/c1/messages/" + id; }

  // An encrypted text as the writer stores it, with its key document unless told otherwise.
  void sealed(const QString& id, const QString& text, qint64 seconds, bool withKey = true,
              Value version = Value(1)) {
    // The circle, message id, project, revision 0 and sender given here are bound into the
    // encryption. They must agree with the path, with the revision and senderId set by plain(),
    // and with the repository's projectId, or a correct key would still fail to open the text.
    const EncryptedChatText e = ChatTextCrypto::encrypt("c1", id, "test-project", 0, "alice", text);
    MapValue doc = plain(QString(), seconds);
    // With a null plain text, the words a test reads back can only have come from decryption.
    doc["text"] = Value();
    doc["encryptionVersion"] = version;
    doc["encryptedText"] = e.encryptedText;
    doc["encryptionNonce"] = e.encryptionNonce;
    doc["encryptionMac"] = e.encryptionMac;
    doc["encryptionKeyId"] = "k-" + id;
    server.setDocument(path(id), doc);
    // The key is kept even when no key document is written, so that addKey() can deliver it later
    // or a test can hand it to another message.
    keys[id] = e.key;
    if (withKey)
      addKey(id);
  }
  // The document name must equal the encryptionKeyId stored by sealed(), "k-" followed by the
  // message id. It needs an earlier sealed() call for the same id, since the key comes from that
  // call.
  void addKey(const QString& id) {
    server.setDocument(path(id) + "/keys/k-" + id, MapValue{{"key", keys[id]}});
  }

  QStringList ids(const QList<ChatMessage>& list) {
    QStringList out;
    for (const auto& m : list)
      out << m.id;
    return out;
  }
  // Without a cursor, each call opens a new live query and returns its latest list, so it reflects
  // the server and the account at that moment. With a cursor it makes a single read of older
  // messages.
  QList<ChatMessage> page(const std::optional<MessageCursor>& before = std::nullopt) {
    if (before)
      return await(repository.loadBefore("c1", *before));
    // The first page as the live query gives it.
    QList<QList<ChatMessage>> lists;
    // The callback writes to lists by reference. Since lists is declared first, it is destroyed
    // after the subscription.
    auto sub = repository.watchLatest("c1").listen({.onData = [&](QList<ChatMessage> l) { lists << l; }});
    // An ASSERT macro cannot be used in a function that returns a value, so a timeout is recorded
    // here and the next line returns an empty list instead of calling last() on nothing.
    EXPECT_TRUE(waitUntil([&] { return !lists.isEmpty(); }));
    return lists.isEmpty() ? QList<ChatMessage>() : lists.last();
  }
  // Tells three results apart: the shown text, an empty optional for a listed message without
  // text, and a marker for a message not in the first page.
  std::optional<QString> textOf(const QString& id) {
    for (const auto& m : page())
      if (m.id == id)
        return m.text;
    return QStringLiteral("<absent>");
  }

  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  // The repository asks for this value through a lambda, so a test can switch accounts or sign out
  // without building a new repository.
  std::optional<QString> signedIn = QStringLiteral("alice");
  QMap<QString, QString> keys;
  QStringList unreadable;
  // Must stay below db, which is copied into the setup: members are initialised in the order of
  // their declaration.
  FirebaseChatRepository repository{FirebaseChatRepository::Setup{
      .firestore = db,
      .functions = nullptr,
      .projectId = "test-project",
      .bucket = "bucket",
      .signedInUid = [this] { return signedIn; },
      .uploader = {},
      .unreadable = [this](QString p, std::exception_ptr) { unreadable << p; }}};
};

TEST_F(ChatReadTest, LiveListLeavesOutPendingAndUnreadableDocumentsAndKeepsTheRest) {
  server.setDocument(path("a"), plain("one", 10));
  MapValue pending = plain("two", 11);
  // A null creation time stands for a write whose server time has not arrived yet.
  pending["createdAt"] = Value();
  server.setDocument(path("b"), pending);
  MapValue broken = plain("three", 12);
  broken.erase("revision");
  server.setDocument(path("c"), broken);
  MapValue mistyped = plain("four", 13);
  // A number where a string belongs, as opposed to the absent field in the document before it.
  mistyped["text"] = 4;
  server.setDocument(path("d"), mistyped);

  QList<QList<ChatMessage>> lists;
  auto sub = repository.watchLatest("c1").listen({.onData = [&](QList<ChatMessage> l) { lists << l; }});
  ASSERT_TRUE(waitUntil([&] { return !lists.isEmpty(); }));
  EXPECT_EQ(ids(lists.last()), QStringList({"a"}));
  // Only the two malformed documents are reported, newest first: 13 seconds, then 12. The pending
  // one is left out without a report, because it is expected to become readable.
  EXPECT_EQ(unreadable, QStringList({path("d"), path("c")}));

  server.setDocument(path("b"), plain("two", 11));  // the server's time arrives
  ASSERT_TRUE(waitUntil([&] { return lists.last().size() == 2; }));
  EXPECT_EQ(ids(lists.last()), QStringList({"b", "a"}));
}

TEST_F(ChatReadTest, HistoryOrderAndPagesAfterTheCursorWithEqualTimes) {
  // 53 messages; the two newest share one time, so the id decides between them.
  for (int i = 0; i < 51; ++i)
    server.setDocument(path(QStringLiteral("m%1").arg(i, 2, 10, QChar('0'))), plain("x", 100 + i, 5));
  server.setDocument(path("zz"), plain("tie high", 200, 7));
  server.setDocument(path("zy"), plain("tie low", 200, 7));

  const QList<ChatMessage> first = page();
  // The page holds zz, zy and then m50 down to m03, which is 2 + 48 = 50 messages. That leaves
  // m02, m01 and m00 for the second page.
  ASSERT_EQ(first.size(), kChatPageSize);
  EXPECT_EQ(first[0].id, "zz");
  EXPECT_EQ(first[1].id, "zy");
  EXPECT_EQ(first.last().id, "m03");
  EXPECT_EQ(first[0].cursor(), (MessageCursor{"zz", 200, 7}));

  // zy has the same seconds and nanoseconds as zz, so a cursor that compared times alone would
  // skip it. The id in the cursor keeps it.
  EXPECT_EQ(ids(await(repository.loadBefore("c1", first[0].cursor()))).first(), "zy");
  const QList<ChatMessage> older = page(first.last().cursor());
  EXPECT_EQ(ids(older), QStringList({"m02", "m01", "m00"}));
  EXPECT_TRUE(page(older.last().cursor()).isEmpty());
}

TEST_F(ChatReadTest, DecryptionWithMissingWrongOrLateKeys) {
  sealed("ok", "secret", 10);
  // The version is stored as a double here, and 1.0 has to be accepted like the integer 1.
  sealed("float", "as double", 11, true, Value(1.0));
  sealed("late", "arrives later", 12, false);
  sealed("wrong", "wrong key", 13);
  // The replacement is a well-formed key from another message, so this case fails at decryption
  // and not at a missing or malformed key.
  server.setDocument(path("wrong") + "/keys/k-wrong", MapValue{{"key", keys["ok"]}});
  sealed("gone", "deleted", 14);
  // The ciphertext and key stay in place and only the flag changes, so the missing text below
  // results from the deletion alone.
  MapValue deleted = server.document(path("gone")).value();
  deleted["deleted"] = true;
  server.setDocument(path("gone"), deleted);
  sealed("nosender", "x", 15);
  MapValue noSender = server.document(path("nosender")).value();
  // The sender is part of what the encryption is bound to. Without it the message stays in the
  // list but its text cannot be opened.
  noSender.erase("senderId");
  server.setDocument(path("nosender"), noSender);

  EXPECT_EQ(textOf("ok"), "secret");
  EXPECT_EQ(textOf("float"), "as double");
  EXPECT_EQ(textOf("late"), kUnreadable);
  EXPECT_EQ(textOf("wrong"), kUnreadable);
  EXPECT_EQ(textOf("gone"), std::nullopt);  // a deleted message is not opened
  EXPECT_EQ(textOf("nosender"), kUnreadable);
  // A text that fails to decrypt is not a malformed document: the message is still listed, and the
  // callback for unreadable documents stays silent.
  EXPECT_TRUE(unreadable.isEmpty());

  addKey("late");  // nothing was cached for the failed read
  EXPECT_EQ(textOf("late"), "arrives later");
}

TEST_F(ChatReadTest, KeysAreReadOncePerAccountAndNeverShared) {
  sealed("ok", "secret", 10);
  EXPECT_EQ(textOf("ok"), "secret");
  // textOf() opens a new query each time, so with the key document gone the next success can only
  // come from a key the repository kept.
  server.deleteDocument(path("ok") + "/keys/k-ok");
  EXPECT_EQ(textOf("ok"), "secret");  // from the cache
  signedIn = "bob";
  EXPECT_EQ(textOf("ok"), kUnreadable);  // bob's cache holds nothing of alice's
}

TEST_F(ChatReadTest, FieldDefaultsAndCallRecords) {
  MapValue bare = plain("", 10);
  bare.erase("type");
  bare.erase("media");
  bare["call"] = Value();
  server.setDocument(path("bare"), bare);
  MapValue call = plain("", 11);
  // The map has only a kind and an outcome; the third value of the expected record, 0, is the
  // default for what is absent.
  call["call"] = MapValue{{"kind", "video"}, {"outcome", "missed"}};
  server.setDocument(path("call"), call);
  const QList<ChatMessage> list = page();
  ASSERT_EQ(list.size(), 2);
  // The list is newest first, so the bare message from second 10 comes after the call from second
  // 11. Its absent type reads as text, and its absent media as an empty list.
  EXPECT_EQ(list[1].type, "text");
  EXPECT_TRUE(list[1].media.isEmpty());
  EXPECT_EQ(list[1].callRecord, std::nullopt);
  EXPECT_EQ(list[0].callRecord, (CallRecord{CallKind::video, CallOutcome::missed, 0}));
}

TEST_F(ChatReadTest, WatchMessageIsNoneUntilTheMessageExists) {
  QList<std::optional<ChatMessage>> values;
  auto sub = repository.watchMessage("c1", "q").listen(
      {.onData = [&](std::optional<ChatMessage> m) { values << m; }});
  ASSERT_TRUE(waitUntil([&] { return !values.isEmpty(); }));
  // The watch reports an empty value at once for an absent message, so a listener need not wait
  // for the message to appear.
  EXPECT_EQ(values.last(), std::nullopt);
  server.setDocument(path("q"), plain("quoted", 10));
  ASSERT_TRUE(waitUntil([&] { return values.last().has_value(); }));
  EXPECT_EQ(values.last()->text, "quoted");
}

TEST_F(ChatReadTest, ReadMarkOnlyOnTheMembersOwnExistingDocument) {
  signedIn.reset();
  await(repository.markRead("c1"));  // signed out: nothing, no failure
  signedIn = "alice";
  await(repository.markRead("c1"));  // no member document: nothing written, no failure
  EXPECT_FALSE(server.document("circles/c1/members/alice").has_value());

  server.setDocument("circles/c1/members/alice", MapValue{{"uid", "alice"}});
  await(repository.markRead("c1"));
  const MapValue member = server.document("circles/c1/members/alice").value();
  // Only the type is compared, because the test cannot know the exact time written.
  EXPECT_EQ(member.at("lastReadAt").type(), Value::Type::Timestamp);
  // The earlier field survives, so the mark is added to the member document and does not replace
  // it.
  EXPECT_EQ(member.at("uid"), Value("alice"));
}

}  // namespace
}  // namespace larkspan
