/*
 * Checks the rules of a chat operation: the request hash is taken over a fixed compact JSON array,
 * the operation survives being written to JSON and read back, and only consistent combinations of
 * kind, target, ids, text and media count as well formed. The hash, round-trip and rule tests
 * start from textCreate(), a valid plain message, and change just the fields in question, so a
 * failure points at that change. Smaller tests pin the string escaping, the text limit and the
 * names of failure kinds.
 */
#include "features/chat/domain/chat_operation.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_json_error.h"
#include "features/chat/domain/compact_json.h"

#include <gtest/gtest.h>

#include <functional>

namespace larkspan {
namespace {

// Ids of 20 letters, which the rule table accepts; it refuses "abc" and an id of 19 letters and a
// dash.
const QString kA = QString(20, QLatin1Char('A'));
const QString kB = QString(20, QLatin1Char('B'));
const QString kR = QString(20, QLatin1Char('R'));

// A valid create by itself: the message and operation ids are equal, as a create requires, and the
// revision is left at 0. Tests for other kinds therefore have to set their own operation id and
// often clear the text.
ChatOperation textCreate() {
  ChatOperation op;
  op.projectId = QStringLiteral("demo-larkspan");
  op.uid = QStringLiteral("u1");
  op.circleId = QStringLiteral("c1");
  op.messageId = kA;
  op.operationId = kA;
  op.kind = ChatOperationKind::create;
  op.text = QStringLiteral("Hi");
  return op;
}

// A valid item apart from its id, which the caller picks because an upload's item must carry the
// operation's id. Optional fields are left unset and appear as null in the JSON.
PendingMedia photo(const QString& id) {
  return PendingMedia{.mediaId = id,
                      .kind = MediaKind::image,
                      .extension = QStringLiteral("jpg"),
                      .contentType = QStringLiteral("image/jpeg"),
                      .bytes = 10,
                      .source = MediaSourceKind::file,
                      .path = QStringLiteral("/tmp/a.jpg")};
}

TEST(RequestHash, PlainFormEscapesControlsAndKeepsAstralAndSlash) {
  ChatOperation op = textCreate();
  op.text = QStringLiteral("Hi \"there\"\n") + QChar(0x01) + QChar(0x08) + QStringLiteral("/é😀");
  EXPECT_EQ(op.requestHashInput(), QByteArray("[\"chat-v3\",\"demo-larkspan\",\"u1\",\"c1\",\"") +
                                       kA.toLatin1() + "\",\"" + kA.toLatin1() +
                                       "\",\"create\",\"message\",0,\"Hi \\\"there\\\"\\n\\u0001\\b/" +
                                       QStringLiteral("é😀").toUtf8() + "\",[],null]");
  // A pinned value: if it changes, requests hashed before the change no longer match the same
  // operation hashed after it.
  EXPECT_EQ(op.requestHash(),
            QStringLiteral("014e49560ed0aa96c8e8589add37b1137845eb96fc412c2df2e8c83c1b5e59be"));
}

// The plain text "Hi" is still set beside the ciphertext. Changing it must leave the hash alone,
// while changing the key must not.
TEST(RequestHash, EncryptedFormLeavesThePlainTextOut) {
  ChatOperation op = textCreate();
  op.kind = ChatOperationKind::edit;
  op.operationId = kB;
  op.expectedRevision = 3;
  op.encryptedText = QStringLiteral("Y2lwaGVy");
  op.encryptionNonce = QStringLiteral("bm9uY2U=");
  op.encryptionMac = QStringLiteral("dGFn");
  op.encryptionKey = QStringLiteral("a2V5");
  EXPECT_EQ(op.requestHash(),
            QStringLiteral("fc73ef37634c6ea3c4c15afe267250bb1ac2f033204283e88582afb2dc49bbb2"));
  ChatOperation otherText = op;
  otherText.text = QStringLiteral("something else");
  EXPECT_EQ(otherText.requestHash(), op.requestHash());
  ChatOperation otherKey = op;
  otherKey.encryptionKey = QStringLiteral("a2V6");
  EXPECT_NE(otherKey.requestHash(), op.requestHash());
}

// Without a reply the array ends after twelve elements, as in the plain form above, with no null
// in the reply's place. Adding a null there would change the hash of each operation that is not a
// reply.
TEST(RequestHash, ReplyIsAThirteenthElementOnlyWhenPresent) {
  ChatOperation op = textCreate();
  op.text.reset();
  op.mediaIds = {kB};
  op.replyToId = kR;
  EXPECT_EQ(op.requestHash(),
            QStringLiteral("4e6cbf0c9edc6c646d4db27560a1ad6c43cd36502c1cd94bab99a5f5e8223a7c"));
  ChatOperation noReply = op;
  noReply.replyToId.reset();
  EXPECT_NE(noReply.requestHash(), op.requestHash());
  EXPECT_FALSE(noReply.requestHashInput().contains(kR.toLatin1()));
}

TEST(CompactJson, LoneSurrogatesAndOtherControlsAreEscaped) {
  const QString text = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC01) + QChar(0x1F) +
                       QChar(0x0C) + QChar(0x0D) + QChar(0x09) + QStringLiteral("\\") + QChar(0x7F);
  EXPECT_EQ(compact_json::string(text), QByteArray("\"\\ud800x\\udc01\\u001f\\f\\r\\t\\\\\x7f\""));
}

// 4,000 emoji take 8,000 UTF-16 units in a QString and still pass, so the limit counts code
// points, not size(). The surrounding spaces are trimmed before counting, otherwise the fourth row
// would come to 4,004.
TEST(ChatTextError, TrimsAndCountsCodePoints) {
  const QString emoji = QStringLiteral("😀");
  struct Case {
    QString text;
    std::optional<QString> error;
  } cases[] = {
      {QStringLiteral("  \n\t "), QStringLiteral("Write a message first.")},
      {QString(4000, QLatin1Char('x')), std::nullopt},
      {QString(4001, QLatin1Char('x')), QStringLiteral("Use 4,000 characters or fewer.")},
      {QStringLiteral("  ") + emoji.repeated(4000) + QStringLiteral("  "), std::nullopt},
      {emoji.repeated(4001), QStringLiteral("Use 4,000 characters or fewer.")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chatTextError(c.text), c.error) << c.text.size();
}

TEST(ChatOperationJson, RoundTripsInOrderAndReadsLenientForms) {
  ChatOperation op = textCreate();
  op.kind = ChatOperationKind::upload;
  op.operationId = kB;
  op.text.reset();
  op.item = photo(kB);
  const QByteArray json = op.toJson();
  // The order of the keys is part of what is checked, so comparing parsed objects would not be
  // enough.
  EXPECT_TRUE(json.startsWith("{\"projectId\":\"demo-larkspan\",\"uid\":\"u1\",\"circleId\":\"c1\""));
  EXPECT_TRUE(json.contains("\"encryptionKey\":null,\"mediaIds\":[],\"item\":{\"mediaId\""));
  EXPECT_TRUE(json.contains(
      "\"fileName\":null,\"path\":\"/tmp/a.jpg\",\"durationMs\":null,\"width\":null,\"height\":null"));
  EXPECT_EQ(ChatOperation::fromJson(json), op);

  // The target and media ids are left out and fall back to a message and an empty list, and 3.0 is
  // read as the whole number 3.
  const ChatOperation lenient = ChatOperation::fromJson(
      "{\"projectId\":\"p\",\"uid\":\"u\",\"circleId\":\"c\",\"messageId\":\"m\",\"operationId\":\"o\","
      "\"kind\":\"delete\",\"expectedRevision\":3.0}");
  EXPECT_EQ(lenient.target, OutboxTarget::message);
  EXPECT_EQ(lenient.expectedRevision, 3);
  EXPECT_TRUE(lenient.mediaIds.isEmpty());
  EXPECT_EQ(lenient.kind, ChatOperationKind::delete_);
  // A fractional revision is cut, not rounded: 2.7 gives 2.
  EXPECT_EQ(
      ChatOperation::fromJson(
          "{\"projectId\":\"p\",\"uid\":\"u\",\"circleId\":\"c\",\"messageId\":\"m\",\"operationId\":\"o\","
          "\"kind\":\"edit\",\"expectedRevision\":2.7}")
          .expectedRevision,
      2);
}

// Missing fields may have defaults, but a field that is present with the wrong type or an unknown
// name is refused. So are an incomplete item, a top level that is not an object and text that is
// not JSON, all with the same ChatJsonError.
TEST(ChatOperationJson, RefusesWrongTypesAndNames) {
  // Left without braces so that each row can add its own fields to the same valid ids.
  const QByteArray base =
      "\"projectId\":\"p\",\"uid\":\"u\",\"circleId\":\"c\",\"messageId\":\"m\",\"operationId\":\"o\"";
  const QByteArray cases[] = {
      "{" + base + ",\"kind\":\"send\",\"expectedRevision\":0}",
      "{" + base + ",\"kind\":\"create\",\"expectedRevision\":\"0\"}",
      "{" + base + ",\"kind\":\"create\",\"expectedRevision\":0,\"target\":\"story\"}",
      "{" + base + ",\"kind\":\"create\",\"expectedRevision\":0,\"text\":5}",
      "{" + base + ",\"kind\":\"create\",\"expectedRevision\":0,\"mediaIds\":[1]}",
      "{" + base + ",\"kind\":\"upload\",\"expectedRevision\":0,\"item\":{\"mediaId\":\"x\"}}",
      "{\"projectId\":1,\"uid\":\"u\",\"circleId\":\"c\",\"messageId\":\"m\",\"operationId\":\"o\",\"kind\":"
      "\"create\","
      "\"expectedRevision\":0}",
      "[]",
      "not json",
  };
  for (const QByteArray& json : cases)
    EXPECT_THROW(ChatOperation::fromJson(json), ChatJsonError) << json.constData();
}

// Each row changes a valid text message. Where a refused row needs several changes, the extra ones
// are there to keep the rest of the operation valid, so that the row fails for the reason in its
// name.
TEST(ChatOperationRules, WellFormedTable) {
  using Change = std::function<void(ChatOperation&)>;
  // The four encrypted fields belong together: rows below that set only one or lack one are
  // refused. The plain text stays set, which is allowed next to a ciphertext.
  auto encrypted = [](ChatOperation& op) {
    op.encryptedText = QStringLiteral("c");
    op.encryptionNonce = QStringLiteral("n");
    op.encryptionMac = QStringLiteral("m");
    op.encryptionKey = QStringLiteral("k");
  };
  // The text has to go, since a message carries either text or media.
  auto media = [](ChatOperation& op) {
    op.text.reset();
    op.mediaIds = {kB};
  };
  struct Case {
    const char* name;
    Change change;
    bool wellFormed;
  } cases[] = {
      {"plain text message", [](ChatOperation&) {}, true},
      {"encrypted text message", encrypted, true},
      {"short message id", [](ChatOperation& op) { op.messageId = op.operationId = QStringLiteral("abc"); },
       false},
      {"id with a dash", [](ChatOperation& op) { op.messageId = op.operationId = QString(19, 'a') + '-'; },
       false},
      {"empty circle", [](ChatOperation& op) { op.circleId.clear(); }, false},
      {"circle with slash", [](ChatOperation& op) { op.circleId = QStringLiteral("a/b"); }, false},
      {"operation id differs on create", [](ChatOperation& op) { op.operationId = kB; }, false},
      {"create with a revision", [](ChatOperation& op) { op.expectedRevision = 1; }, false},
      {"untrimmed text", [](ChatOperation& op) { op.text = QStringLiteral(" Hi"); }, false},
      {"no text and no media", [](ChatOperation& op) { op.text.reset(); }, false},
      {"media message", media, true},
      {"media message with text",
       [&](ChatOperation& op) {
         media(op);
         op.text = QStringLiteral("x");
       },
       false},
      {"eleven media",
       [](ChatOperation& op) {
         op.text.reset();
         // The last letter runs from a to k, giving eleven different ids of 20 letters, so the
         // number of media is the only thing wrong. The next row stops at j and passes with ten.
         for (int i = 0; i < 11; ++i)
           op.mediaIds << QString(19, 'M') + QChar('a' + i);
       },
       false},
      {"ten media",
       [](ChatOperation& op) {
         op.text.reset();
         for (int i = 0; i < 10; ++i)
           op.mediaIds << QString(19, 'M') + QChar('a' + i);
       },
       true},
      {"media twice",
       [](ChatOperation& op) {
         op.text.reset();
         op.mediaIds = {kB, kB};
       },
       false},
      {"nonce without ciphertext", [](ChatOperation& op) { op.encryptionNonce = QStringLiteral("n"); },
       false},
      {"ciphertext without key",
       [&](ChatOperation& op) {
         encrypted(op);
         op.encryptionKey.reset();
       },
       false},
      {"encrypted post",
       [&](ChatOperation& op) {
         encrypted(op);
         // The same four fields are accepted on a message, so it is the post target that rules
         // them out.
         op.target = OutboxTarget::post;
       },
       false},
      {"reply", [](ChatOperation& op) { op.replyToId = kR; }, true},
      {"reply to itself", [](ChatOperation& op) { op.replyToId = kA; }, false},
      {"reply with a bad id", [](ChatOperation& op) { op.replyToId = QStringLiteral("r"); }, false},
      {"reply on a post",
       [](ChatOperation& op) {
         op.replyToId = kR;
         // The reply id itself is valid, as the accepted reply row shows; only messages may carry
         // one.
         op.target = OutboxTarget::post;
       },
       false},
      {"reply on an edit",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.replyToId = kR;
       },
       false},
      {"edit",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.expectedRevision = 4;
       },
       true},
      {"edit at the revision limit",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         // One below the largest signed 32-bit number, so the revision that follows still fits.
         // The next row starts at that largest number, where adding one would overflow, and is
         // refused.
         op.expectedRevision = 2'147'483'646;
       },
       true},
      {"edit past the revision limit",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.expectedRevision = 2'147'483'647;
       },
       false},
      {"negative revision",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.expectedRevision = -1;
       },
       false},
      {"edit with media",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.mediaIds = {kR};
       },
       false},
      {"post edit without text",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.target = OutboxTarget::post;
         // A post may be edited down to no text, while the same change to a message is refused in
         // the next row.
         op.text.reset();
       },
       true},
      {"message edit without text",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::edit;
         op.operationId = kB;
         op.text.reset();
       },
       false},
      {"delete",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::delete_;
         op.operationId = kB;
         // textCreate() sets a text, and a delete must not have one. The next row leaves it in
         // place and is refused.
         op.text.reset();
       },
       true},
      {"delete with text",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::delete_;
         op.operationId = kB;
       },
       false},
      {"post with media and spaced text",
       [](ChatOperation& op) {
         op.target = OutboxTarget::post;
         op.mediaIds = {kB};
         // Spaces around the text are accepted on a post with media. Without media the same text
         // is refused, as it is for a message.
         op.text = QStringLiteral("  look  ");
       },
       true},
      {"post without media and spaced text",
       [](ChatOperation& op) {
         op.target = OutboxTarget::post;
         op.text = QStringLiteral("  look  ");
       },
       false},
      {"upload",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::upload;
         op.operationId = kB;
         op.text.reset();
         // Passes because the item's id equals the operation id; the next row uses kR for the item
         // and fails.
         op.item = photo(kB);
       },
       true},
      {"upload of another id",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::upload;
         op.operationId = kB;
         op.text.reset();
         op.item = photo(kR);
       },
       false},
      {"upload of a bad item",
       [](ChatOperation& op) {
         op.kind = ChatOperationKind::upload;
         op.operationId = kB;
         op.text.reset();
         op.item = photo(kB);
         // Only the size is spoiled: an empty file is not a valid item.
         op.item->bytes = 0;
       },
       false},
      {"create with an item", [](ChatOperation& op) { op.item = photo(kB); }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one row's changes cannot leak into the next.
    ChatOperation op = textCreate();
    c.change(op);
    EXPECT_EQ(chatOperationWellFormed(op), c.wellFormed) << c.name;
  }
}

TEST(ChatFailure, KindsNameAndRoundTrip) {
  EXPECT_EQ(ChatFailure::savedRequestIdUsed().kind(), ChatFailureKind::conflict);
  EXPECT_EQ(ChatFailure::savedRequestIdUsed().message(),
            QStringLiteral("This saved request id has already been used."));
  EXPECT_EQ(ChatFailure::sendTimedOut().kind(), ChatFailureKind::network);
  EXPECT_EQ(ChatFailure::sendFailed().kind(), ChatFailureKind::unknown);
  // The kinds are listed by hand, so a new one has to be added here to have its name checked in
  // both directions.
  for (auto kind : {ChatFailureKind::invalid, ChatFailureKind::conflict, ChatFailureKind::noAccess,
                    ChatFailureKind::network, ChatFailureKind::unknown, ChatFailureKind::accountChanged})
    EXPECT_EQ(chatFailureKindFromName(chatFailureKindName(kind)), kind);
}

}  // namespace
}  // namespace larkspan
