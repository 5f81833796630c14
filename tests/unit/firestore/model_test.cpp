/*
 * Checks the value types beneath the Firestore client: how values, keys and paths compare, how
 * documents share state, and what mutations do to a document. Ordering tests list samples in
 * ascending order and compare them pairwise, so a sample's place in the list is itself the
 * expectation. Mutation tests build a document, apply a mutation either as a local guess or with a
 * server result, then read the fields and flags back. Copies are taken before changes, since a
 * document is a handle whose copies must stay independent.
 */
#include "platform/firebase/firestore/model/mutation.h"
#include "platform/firebase/firestore/util/status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fb::firestore {
namespace {

DocumentKey key(const char* path) {
  return DocumentKey::fromPathString(QString::fromUtf8(path));
}

// Position in the table is the expected rank, so a new sample must go exactly where it sorts.
// Several neighbours pin down which part is compared first: the array [1, 2] precedes [2] because
// elements outrank length, {a: 2} precedes {b: 0} because the key outranks the value, and latitude
// -10 precedes 10 although the longitudes run the other way.
TEST(Values, OrderAcrossAndWithinTypesFollowsTheBackend) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DatabaseId db{QStringLiteral("p"), QStringLiteral("(default)")};
  // Each group is equal inside and strictly ascending against the next.
  const std::vector<std::vector<Value>> groups = {
      {Value()},
      {Value(false)},
      {Value(true)},
      {Value(nan), Value(nan)},
      {Value(-std::numeric_limits<double>::infinity())},
      {Value(static_cast<long long>(std::numeric_limits<int64_t>::min()))},
      {Value(-1.5)},
      {Value(1), Value(1.0)},
      {Value(1.000001)},
      {Value(static_cast<long long>(9007199254740993LL))},  // 2^53 + 1 is above the nearest double 2^53
      {Value(std::numeric_limits<double>::infinity())},
      {Value(Timestamp(0, 0))},
      {Value(Timestamp(0, 1))},
      {Value::pendingServerTimestamp(Timestamp(5, 0), std::nullopt)},
      {Value("")},
      {Value("a")},
      {Value("b")},
      {Value(QString::fromUtf8("\xef\xbf\xbd"))},      // U+FFFD
      {Value(QString::fromUtf8("\xf0\x9f\x98\x80"))},  // U+1F600 sorts after it in UTF-8, before it in UTF-16
      {Value::bytes(QByteArray("\x00", 1))},
      {Value::bytes(QByteArray("\x01"))},
      {Value::reference(db, key("a/b"))},
      {Value::reference(db, key("a/b/c/d"))},
      {Value::reference(db, key("b/a"))},
      {Value(GeoPoint(-10, 5))},
      {Value(GeoPoint(10, -5))},
      {Value::array({})},
      {Value::array({1, 2})},
      {Value::array({2})},
      {Value(MapValue{})},
      {Value(MapValue{{"a", 1}})},
      {Value(MapValue{{"a", 2}})},
      {Value(MapValue{{"b", 0}})},
  };
  // Comparing each group with all later ones, not just its neighbour, also catches an order that
  // is not transitive.
  for (size_t i = 0; i < groups.size(); ++i) {
    for (const Value& x : groups[i]) {
      // The inner loop includes x against itself, which matters for NaN: here it must compare as
      // equal, unlike with the built-in operator.
      for (const Value& y : groups[i])
        EXPECT_TRUE(compareValues(x, y) == 0) << x.debugString().toStdString();
      for (size_t j = i + 1; j < groups.size(); ++j) {
        for (const Value& y : groups[j]) {
          EXPECT_TRUE(compareValues(x, y) < 0)
              << x.debugString().toStdString() << " < " << y.debugString().toStdString();
          // The reversed call checks antisymmetry; a comparison that returned "less" for both
          // directions would pass the line above.
          EXPECT_TRUE(compareValues(y, x) > 0);
        }
      }
    }
  }
}

// Document keys order as their paths do (segment by segment, by UTF-8 bytes, a prefix first), including the
// segments where a byte-wise shortcut could go wrong: prefixes, NUL inside a segment, characters past U+FFFF.
TEST(DocumentKeys, OrderAsTheirPathsSegmentBySegment) {
  // Builds a two-segment key from raw segments, without parsing a path string, so an id may hold
  // characters such as NUL.
  const auto k = [](const QString& id, const QString& collection = QStringLiteral("c")) {
    return DocumentKey(ResourcePath(QStringList{collection, id}));
  };
  // Explicit lengths keep the NUL bytes, at which a plain C string would end. The four-segment key
  // sits between c/ab and c/b: it extends c/ab, so it follows it directly. The last two keys show
  // that the collection decides before the id: c0/a comes after every key in c, even those with
  // far higher id characters.
  const std::vector<DocumentKey> ascending = {
      k(QStringLiteral("a")),
      k(QString::fromUtf8("a\0", 2)),
      k(QString::fromUtf8("a\0b", 3)),
      k(QStringLiteral("a\x01")),
      k(QStringLiteral("ab")),
      DocumentKey(ResourcePath(QStringList{"c", "ab", "s", "a"})),
      k(QStringLiteral("b")),
      k(QString::fromUtf8("\xef\xbf\xbd")),
      k(QString::fromUtf8("\xf0\x9f\x98\x80")),
      k(QStringLiteral("a"), QStringLiteral("c0")),
      k(QStringLiteral("a"), QStringLiteral("ca")),
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    // Going through the path and back must lose nothing.
    EXPECT_EQ(ascending[i], DocumentKey(ascending[i].path()));
    // The keys a cache scan makes from an id's bytes are the same keys, in the same order.
    const QByteArray id = ascending[i].id().toUtf8();
    // The id is handed over as pointer and length, so an id with a NUL inside arrives whole.
    const DocumentKey scanned = CollectionKeys(ascending[i].collectionPath()).key(id.constData(), id.size());
    EXPECT_EQ(scanned, ascending[i]);
    EXPECT_EQ(scanned.path(), ascending[i].path());
    for (size_t j = 0; j < ascending.size(); ++j) {
      // Two separate expectations: keys must agree with their paths, and both must agree with the
      // list. The first alone would pass if keys and paths were wrong in the same way.
      EXPECT_EQ(ascending[i] <=> ascending[j], ascending[i].path() <=> ascending[j].path())
          << ascending[i].toString().toStdString() << " vs " << ascending[j].toString().toStdString();
      EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j) << i << " vs " << j;
    }
  }
}

// Documents are shared handles: changing one copy, or a document made empty, never changes another.
TEST(Documents, ChangingACopyLeavesTheOthersAsTheyWere) {
  const DocumentKey k = DocumentKey::fromPathString(QStringLiteral("c/d"));
  const Document original = Document::found(k, Timestamp(1, 0), {{"n", 1}});
  // From here both handles may share one state, so each change below has to detach the copy first.
  Document copy = original;
  copy.setLocalMutations(true);
  copy.convertToFound(Timestamp(2, 0), {{"n", 2}});
  EXPECT_FALSE(original.hasLocalMutations());
  EXPECT_EQ(original.version(), Timestamp(1, 0));
  EXPECT_EQ(original.data(), (MapValue{{"n", 1}}));
  EXPECT_EQ(copy.data(), (MapValue{{"n", 2}}));
  EXPECT_NE(copy, original);

  // Default-made documents need the same care as copies: if they shared one empty state, a change
  // made through the first would show in the second and in each document made later.
  Document empty1;
  Document empty2;
  empty1.setCommittedMutations(true).convertToMissing(Timestamp(3, 0));
  EXPECT_EQ(empty2, Document());
  EXPECT_FALSE(empty2.hasCommittedMutations());
  EXPECT_FALSE(Document().isValid());

  // This time the handle that was already changed is copied, and the source is changed afterwards;
  // the copy must keep the fields that the source gives up.
  Document kept = copy;
  copy.convertToMissing(Timestamp(4, 0));
  EXPECT_TRUE(kept.exists());
  EXPECT_EQ(kept.data(), (MapValue{{"n", 2}}));
  EXPECT_TRUE(copy.data().empty());

  // Fields still encoded stay readable by a changed copy after every other copy is gone.
  class Decoder final : public FieldDecoder {
   public:
    // Wraps the raw bytes in a single text field, so the result shows exactly which bytes reached
    // the decoder: "hello" becomes {text: "hello"}.
    MapValue decode(std::string_view encoded) const override {
      return {{"text", QString::fromUtf8(encoded.data(), static_cast<qsizetype>(encoded.size()))}};
    }
  };
  auto decoder = std::make_shared<const Decoder>();
  // Held in an optional so that the test can destroy this handle at a chosen moment.
  std::optional<Document> encoded = Document::foundEncoded(k, Timestamp(5, 0), "hello", decoder);
  Document changed = *encoded;
  changed.setLocalMutations(true);
  Document same = *encoded;
  EXPECT_EQ(same, *encoded);
  EXPECT_TRUE(changed.sameData(*encoded));
  // With this handle reset and the other one reassigned, only the changed copy still refers to the
  // encoded bytes. If it merely borrowed them, the read below would touch freed memory.
  encoded.reset();
  same = Document();
  EXPECT_EQ(changed.data(), (MapValue{{"text", "hello"}}));
  EXPECT_TRUE(changed.hasLocalMutations());
}

// Strict equality must tell apart what a query treats as one number, such as 1 and 1.0. NaN goes
// the other way: strictly equal to itself, so that unchanged data compares as unchanged, yet never
// equal in a query.
TEST(Values, StrictEqualityKeepsTypesButQueriesCompareNumbers) {
  EXPECT_FALSE(Value(1) == Value(1.0));
  EXPECT_TRUE(queryEquals(Value(1), Value(1.0)));
  EXPECT_FALSE(Value(0.0) == Value(-0.0));
  EXPECT_TRUE(Value(std::nan("")) == Value(std::nan("")));
  EXPECT_FALSE(queryEquals(Value(std::nan("")), Value(std::nan(""))));
  EXPECT_TRUE(Value(MapValue{{"a", Value::array({1, "x"})}}) ==
              Value(MapValue{{"a", Value::array({1, "x"})}}));
}

TEST(Paths, InvalidPathsAreRefusedWithInvalidArgument) {
  // One sample per rule: an empty segment, a single dot, a double dot, and a name enclosed in
  // double underscores.
  for (const char* bad : {"a//b", "a/./b", "a/../b", "a/__x__"}) {
    try {
      ResourcePath::fromString(QString::fromUtf8(bad));
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test too.
      ADD_FAILURE() << bad;
    } catch (const FirestoreException& e) {
      EXPECT_EQ(e.firestoreCode(), Code::InvalidArgument);
    }
  }
  // A document path alternates collection and id, so it needs an even number of segments; these
  // two have one and three.
  EXPECT_THROW(DocumentKey::fromPathString(QStringLiteral("users")), FirestoreException);
  EXPECT_THROW(DocumentKey::fromPathString(QStringLiteral("users/a/circles")), FirestoreException);
  // One slash at either end is tolerated and dropped, unlike the empty segment in the middle
  // above.
  EXPECT_EQ(DocumentKey::fromPathString(QStringLiteral("/users/a/")).toString(), QStringLiteral("users/a"));
  // Nanoseconds end at 999,999,999, so this is the first value out of range; likewise latitude
  // ends at 90.
  EXPECT_THROW(Timestamp(0, 1000000000), FirestoreException);
  EXPECT_THROW(GeoPoint(91, 0), FirestoreException);
}

TEST(FieldPaths, DottedAndCanonicalForms) {
  EXPECT_EQ(FieldPath::fromDotted(QStringLiteral("a.b")).segments(), QStringList({"a", "b"}));
  EXPECT_THROW(FieldPath::fromDotted(QStringLiteral("a..b")), FirestoreException);
  EXPECT_THROW(FieldPath::fromDotted(QStringLiteral("a.b.")), FirestoreException);
  EXPECT_THROW(FieldPath::fromDotted(QStringLiteral("a[0]")), FirestoreException);
  // The first segment contains a dot and is still one segment, so the plain dotted form could not
  // represent this path.
  const FieldPath odd(QStringList{"a.b", "c`d", "x"});
  // Segments with special characters are put in backticks, and a backtick inside gets a backslash;
  // x needs neither. Parsing the result must give back three segments, not four.
  EXPECT_EQ(odd.canonicalString(), QStringLiteral("`a.b`.`c\\`d`.x"));
  EXPECT_EQ(FieldPath::fromServerFormat(odd.canonicalString()), odd);
}

class Mutations : public ::testing::Test {
 protected:
  Document found(MapValue data) { return Document::found(key("c/d"), Timestamp(10, 0), std::move(data)); }
  const Timestamp now{100, 0};
};

TEST_F(Mutations, SetReplacesAndPatchMergesOnlyItsMask) {
  Document doc = found({{"a", 1}, {"b", MapValue{{"x", 1}, {"y", 2}}}});
  // The mask decides what is touched. b.x is in it and becomes 5, while b.y and a are not and
  // survive. "gone" is in the mask without a value, which means deletion, and here there is
  // nothing to delete.
  Mutation::patch(key("c/d"), {{"b", MapValue{{"x", 5}}}},
                  {FieldPath(QStringList{"b", "x"}), FieldPath(QStringList{"gone"})}, {},
                  Precondition::mustExist(true))
      .applyToLocalView(doc, now);
  EXPECT_EQ(Value(doc.data()), Value(MapValue{{"a", 1}, {"b", MapValue{{"x", 5}, {"y", 2}}}}));
  EXPECT_TRUE(doc.hasLocalMutations());
  Mutation::set(key("c/d"), {{"z", true}}).applyToLocalView(doc, now);
  EXPECT_EQ(Value(doc.data()), Value(MapValue{{"z", true}}));
}

TEST_F(Mutations, UpdateOfAMissingDocumentLeavesItMissing) {
  // Known to be absent, so the precondition fails and the patch must not create the document.
  Document doc = Document::missing(key("c/d"), Timestamp(1, 0));
  Mutation::patch(key("c/d"), {{"a", 1}}, {FieldPath(QStringList{"a"})}, {}, Precondition::mustExist(true))
      .applyToLocalView(doc, now);
  EXPECT_FALSE(doc.exists());
  // Here the client does not know whether the document exists; the patch must not turn that into
  // an answer.
  Document unknown = Document::invalid(key("c/d"));
  Mutation::patch(key("c/d"), {{"a", 1}}, {FieldPath(QStringList{"a"})}, {}, Precondition::mustExist(true))
      .applyToLocalView(unknown, now);
  EXPECT_FALSE(unknown.isValid());
}

TEST_F(Mutations, TransformsLocallyAndWithTheServersResults) {
  // The order of this list matters: the server's results further down are matched to it by
  // position.
  const std::vector<FieldTransform> transforms = {
      {FieldPath(QStringList{"at"}), FieldTransform::Kind::ServerTimestamp, {}},
      {FieldPath(QStringList{"n"}), FieldTransform::Kind::Increment, Value(1)},
      {FieldPath(QStringList{"big"}), FieldTransform::Kind::Increment, Value(1)},
      {FieldPath(QStringList{"tags"}), FieldTransform::Kind::ArrayUnion, Value::array({"a", "c"})},
      {FieldPath(QStringList{"gone"}), FieldTransform::Kind::ArrayRemove, Value::array({1})},
      {FieldPath(QStringList{"fresh"}), FieldTransform::Kind::Increment, Value(2.5)},
  };
  // Empty data and an empty mask leave the transforms as the only effect.
  const Mutation m = Mutation::patch(key("c/d"), {}, {}, transforms, Precondition::none());
  // Each starting value aims at one edge: "big" is at the integer maximum and must stay there
  // instead of wrapping, "gone" holds 1 twice and must lose both, "tags" already has "a" and gains
  // only "c", and "fresh" is absent, so its increment yields 2.5 itself.
  Document doc = found({{"at", Timestamp(1, 0)},
                        {"n", 41},
                        {"big", static_cast<long long>(std::numeric_limits<int64_t>::max())},
                        {"tags", Value::array({"a", "b"})},
                        {"gone", Value::array({1, 2, 1})}});
  Document local = doc;
  m.applyToLocalView(local, now);
  const Value* at = local.field(FieldPath(QStringList{"at"}));
  // The server's time is not known yet, so the field holds a placeholder with the local write time
  // and the value it replaced.
  ASSERT_EQ(at->type(), Value::Type::ServerTimestamp);
  EXPECT_EQ(at->toPendingServerTimestamp().localWriteTime, now);
  EXPECT_EQ(*at->toPendingServerTimestamp().previous, Value(Timestamp(1, 0)));
  EXPECT_EQ(*local.field(FieldPath(QStringList{"n"})), Value(42));
  EXPECT_EQ(*local.field(FieldPath(QStringList{"big"})),
            Value(static_cast<long long>(std::numeric_limits<int64_t>::max())));
  EXPECT_EQ(*local.field(FieldPath(QStringList{"tags"})), Value::array({"a", "b", "c"}));
  EXPECT_EQ(*local.field(FieldPath(QStringList{"gone"})), Value::array({2}));
  EXPECT_EQ(*local.field(FieldPath(QStringList{"fresh"})), Value(2.5));

  // Starts from the untouched base, not the local view, or the increments would already be counted
  // in.
  Document remote = doc;
  // One value per transform, in the same order. The document takes the version given here, 20, in
  // place of its own 10.
  MutationResult result{
      Timestamp(20, 0),
      {Value(Timestamp(19, 5)), Value(42), Value(7), Value::array({}), Value::array({}), Value(2.5)}};
  m.applyToRemoteDocument(remote, result);
  EXPECT_EQ(*remote.field(FieldPath(QStringList{"at"})), Value(Timestamp(19, 5)));
  EXPECT_EQ(remote.version(), Timestamp(20, 0));
  // The write has been accepted, so it counts as committed and no longer as local.
  EXPECT_TRUE(remote.hasCommittedMutations());
  EXPECT_FALSE(remote.hasLocalMutations());
}

}  // namespace
}  // namespace fb::firestore
