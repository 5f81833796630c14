// The write side on the in-memory document database: documents and records as written, a repeated apply,
// the conflicts, the account check, and the translation of backend errors.
#include "features/chat/data/firebase_chat_repository.h"
#include "features/chat/data/windows_storage_upload.h"
#include "tests/unit/chat/outbox_fixture.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Value;
using fb::firestore::testing::await;
using larkspan::testing::id;
using larkspan::testing::kUid;
using larkspan::testing::textMessage;

class ChatRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  // The project must match the repository's own, or apply() refuses the operation with the account
  // failure before writing.
  ChatOperation op(const QString& tag, const QString& text) {
    ChatOperation o = textMessage("c1", tag, text);
    o.projectId = "test-project";
    return o;
  }
  // Derives an edit or delete from the create operation, keeping its message, circle and author
  // but giving it an operation id of its own. The revision is the one the change expects to find
  // stored, not the one it produces.
  ChatOperation change(const ChatOperation& message, const QString& opTag, ChatOperationKind kind,
                       qint64 revision) {
    ChatOperation o = message;
    o.kind = kind;
    o.operationId = id(opTag);
    o.expectedRevision = revision;
    // A delete carries no text.
    o.text = kind == ChatOperationKind::delete_ ? std::nullopt : std::optional<QString>("edited");
    return o;
  }
  // Runs the task to its end and returns the failure's message, or an empty optional on success.
  // Only ChatFailure is caught; another exception type leaves the helper and fails the test.
  std::optional<QString> failureOf(QCoro::Task<void> task) {
    try {
      await(std::move(task));
    } catch (const ChatFailure& failure) {
      return failure.message();
    }
    return std::nullopt;
  }
  MapValue stored(const QString& path) { return server.document(path).value_or(MapValue{}); }

  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  // Starts as the account that wrote the operations. The repository reads it through the lambda
  // below, so tests can change it between calls.
  std::optional<QString> signedIn = kUid;
  FirebaseChatRepository repository{FirebaseChatRepository::Setup{.firestore = db,
                                                                  .functions = nullptr,
                                                                  .projectId = "test-project",
                                                                  .bucket = "bucket",
                                                                  .signedInUid = [this] { return signedIn; },
                                                                  .uploader = {}}};
};

TEST_F(ChatRepositoryTest, CreateWritesTheMessageAndItsRecordOnceThenIsANoOp) {
  const ChatOperation create = op("a", "hello");
  await(repository.apply(create));
  const QString path = "circles/c1/messages/" + id("a");
  const MapValue doc = stored(path);
  EXPECT_EQ(doc.at("senderId"), Value(kUid));
  EXPECT_EQ(doc.at("type"), Value("text"));
  EXPECT_EQ(doc.at("text"), Value("hello"));
  EXPECT_EQ(doc.at("revision"), Value(0));
  EXPECT_EQ(doc.at("deleted"), Value(false));
  EXPECT_TRUE(doc.at("editedAt").isNull());
  // Both times must be equal on a new message.
  EXPECT_EQ(doc.at("createdAt"), doc.at("updatedAt"));
  EXPECT_EQ(doc.count("encryptionVersion"), 0u);
  const MapValue record = stored(path + "/operations/" + id("a"));
  // The record under the message keeps a hash of the request. It is what a later apply() with the
  // same operation id can be compared with.
  EXPECT_EQ(record.at("requestHash"), Value(create.requestHash()));
  EXPECT_EQ(record.at("kind"), Value("create"));
  await(repository.apply(create));  // applied before: nothing changes
  // Whole documents are compared, so a second write that changed only the times or the revision
  // would also show up here.
  EXPECT_EQ(stored(path), doc);
  EXPECT_EQ(stored(path + "/operations/" + id("a")), record);

  ChatOperation other = create;
  // The operation id stays the same while the content differs, so this is a reused id and not a
  // harmless repeat.
  other.text = "another text";
  EXPECT_EQ(failureOf(repository.apply(other)),
            "This request id has already been used. Review the current message.");
}

TEST_F(ChatRepositoryTest, ConflictsOfCreatesAndEdits) {
  // The message exists but has no operation record, so the create cannot be taken for a repeat of
  // an earlier one.
  server.setDocument("circles/c1/messages/" + id("t"), MapValue{{"senderId", "someone"}, {"deleted", false}});
  EXPECT_EQ(failureOf(repository.apply(op("t", "x"))),
            "A message already uses this id. Review it before sending again.");

  const ChatOperation message = op("m", "first");
  await(repository.apply(message));
  const QString changed = "This message changed on another device. Review its current version.";
  // The stored message is still at revision 0, while this edit expects 1.
  EXPECT_EQ(failureOf(repository.apply(change(message, "b", ChatOperationKind::edit, 1))),
            changed);  // revision moved
  // Everything but the sender would allow the edit, so the refusal rests on the sender. The two
  // documents after it likewise differ from an acceptable one in a single respect.
  server.setDocument(
      "circles/c1/messages/" + id("o"),
      MapValue{{"senderId", "someone"}, {"deleted", false}, {"revision", 0}, {"type", "text"}});
  EXPECT_EQ(failureOf(repository.apply(change(op("o", "x"), "c", ChatOperationKind::edit, 0))),
            changed);  // another's
  // A document without the deleted field is not read as "not deleted"; the change is refused.
  server.setDocument("circles/c1/messages/" + id("n"),
                     MapValue{{"senderId", kUid}, {"revision", 0}, {"type", "text"}});
  EXPECT_EQ(failureOf(repository.apply(change(op("n", "x"), "d", ChatOperationKind::delete_, 0))),
            changed);  // no "deleted"
  server.setDocument("circles/c1/messages/" + id("p"),
                     MapValue{{"senderId", kUid}, {"deleted", false}, {"revision", 0}, {"type", "media"}});
  EXPECT_EQ(failureOf(repository.apply(change(op("p", "x"), "e", ChatOperationKind::edit, 0))),
            changed);  // media

  // The refused edit above left the message at revision 0, so this one applies and moves it to 1.
  // The delete then expects 1 and moves it to 2.
  await(repository.apply(change(message, "f", ChatOperationKind::edit, 0)));
  await(repository.apply(change(message, "g", ChatOperationKind::delete_, 1)));
  const MapValue doc = stored("circles/c1/messages/" + id("m"));
  EXPECT_EQ(doc.at("revision"), Value(2));
  EXPECT_EQ(doc.at("deleted"), Value(true));
  EXPECT_TRUE(doc.at("text").isNull());
  // A delete empties the content but keeps the document: the text becomes null, the media list
  // empty and the encryption version 0, while the type remains.
  EXPECT_EQ(doc.at("media"), Value(fb::firestore::ArrayValue{}));
  EXPECT_EQ(doc.at("encryptionVersion"), Value(0));
  EXPECT_EQ(doc.at("type"), Value("text"));
  EXPECT_EQ(doc.at("lastOperationId"), Value(id("g")));
  // Revision 2 is the current one, so only the deletion can be the reason for this refusal.
  EXPECT_EQ(failureOf(repository.apply(change(message, "h", ChatOperationKind::edit, 2))),
            changed);  // after deletion
}

TEST_F(ChatRepositoryTest, PostsCarryCountsAndNoType) {
  ChatOperation post = op("q", "a post");
  // The target alone sends the same kind of operation to the posts collection, where the author is
  // stored as authorUid and both counters start at 0.
  post.target = OutboxTarget::post;
  await(repository.apply(post));
  const MapValue doc = stored("circles/c1/posts/" + id("q"));
  EXPECT_EQ(doc.at("authorUid"), Value(kUid));
  EXPECT_EQ(doc.at("commentCount"), Value(0));
  EXPECT_EQ(doc.at("reactionCount"), Value(0));
  EXPECT_EQ(doc.count("type"), 0u);
}

TEST_F(ChatRepositoryTest, AccountRulesAndMissingKeyServiceComeBeforeAnyWrite) {
  const QString wrong = "Sign in to the account that wrote this message.";
  signedIn = std::nullopt;
  EXPECT_EQ(failureOf(repository.apply(op("a", "x"))), wrong);
  signedIn = "member2";
  EXPECT_EQ(failureOf(repository.apply(op("a", "x"))), wrong);
  // The right account is restored so that the next refusal can only come from the foreign project.
  signedIn = kUid;
  ChatOperation elsewhere = op("a", "x");
  elsewhere.projectId = "other";
  EXPECT_EQ(failureOf(repository.apply(elsewhere)), wrong);
  // The leading space makes the text invalid. Text is refused, not trimmed on the way.
  EXPECT_EQ(failureOf(repository.apply(op("a", " untrimmed"))),
            "This message cannot be sent. Review it and try again.");
  // An encrypted message needs the functions service, which this fixture sets to null. The
  // operation has to fail and must not fall back to sending plain text.
  ChatOperation sealed = textMessage("c1", "s", "secret", true);
  sealed.projectId = "test-project";
  EXPECT_EQ(failureOf(repository.apply(sealed)), "Message encryption is unavailable. Try again later.");
  // One count covers all the refusals above: none of them reached a commit.
  EXPECT_EQ(server.commitCount(), 0);
}

// Errors are held as exception pointers, so storage, backend, standard and chat exceptions can
// share one table. An error that is already a ChatFailure keeps its kind, and one that is not
// recognised becomes unknown.
TEST(ChatFailureFor, BackendCodesByKind) {
  struct Case {
    std::exception_ptr error;
    ChatFailureKind kind;
  } cases[] = {
      {std::make_exception_ptr(StorageUploadError("retry-limit-exceeded")), ChatFailureKind::network},
      {std::make_exception_ptr(StorageUploadError("object-not-found")), ChatFailureKind::unknown},
      {std::make_exception_ptr(StorageUploadError("unauthorized")), ChatFailureKind::noAccess},
      {std::make_exception_ptr(fb::Exception("firestore", "permission-denied", "")),
       ChatFailureKind::noAccess},
      {std::make_exception_ptr(fb::Exception("firestore", "aborted", "")), ChatFailureKind::network},
      {std::make_exception_ptr(fb::Exception("functions", "unavailable", "")), ChatFailureKind::network},
      {std::make_exception_ptr(std::runtime_error("socket closed")), ChatFailureKind::unknown},
      {std::make_exception_ptr(ChatFailure::fileChanged()), ChatFailureKind::invalid},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chatFailureFor(c.error).kind(), c.kind);
}

// In the plain filename, each accented letter and each quote becomes an underscore; a raw quote
// would end the quoted value early. The filename* form keeps the full name as percent-encoded
// UTF-8, so é becomes %C3%A9, a space %20 and a quote %22.
TEST(AttachmentDisposition, CarriesTheNameWithAnAsciiFallback) {
  EXPECT_EQ(attachmentDisposition("Résumé \"final\".pdf"),
            QStringLiteral("attachment; filename=\"R_sum_ _final_.pdf\"; "
                           "filename*=UTF-8''R%C3%A9sum%C3%A9%20%22final%22.pdf"));
}

}  // namespace
}  // namespace larkspan
