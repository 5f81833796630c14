/*
 * Checks the translation between the in-memory model and the Firestore protocol messages. Document
 * data, mutations and a query target are encoded, decoded again and compared with what went in.
 * Some encoded fields are also read directly, because a round trip would hide an error made alike
 * in both directions. The last test feeds broken listen responses straight to the decoder and
 * expects an exception carrying DataLoss for each.
 */
#include "platform/firebase/firestore/remote/serializer.h"

#include <gtest/gtest.h>

namespace fb::firestore {
namespace {

// Supplies the prefix of full resource names, here projects/proj/databases/(default)/documents.
const DatabaseId kDb{QStringLiteral("proj"), QStringLiteral("(default)")};

TEST(Serializer, ValuesRoundTripWithTheirTypes) {
  const Serializer s(kDb);
  // The integer is one past 2^53 in size, so a detour through double would turn its final 3 into a
  // 2. The byte string needs its explicit length, since its first byte is zero and would otherwise
  // end it.
  const MapValue data = {
      {"null", Value()},
      {"bool", true},
      {"int", static_cast<long long>(-9007199254740993LL)},
      {"double", 1.5},
      {"time", Timestamp(1700000000, 123456789)},
      {"text", QString::fromUtf8("h\xc3\xa9llo")},
      {"bytes", Value::bytes(QByteArray("\x00\xff", 2))},
      {"ref", Value::reference(kDb, DocumentKey::fromPathString(QStringLiteral("users/u1")))},
      {"geo", GeoPoint(-33.9, 151.2)},
      {"array", Value::array({1, "two", Value::array({})})},
      {"map", MapValue{{"nested", MapValue{{"deep", 1}}}}},
  };
  const v1::Document proto = s.encodeDocument(DocumentKey::fromPathString(QStringLiteral("c/d")), data);
  EXPECT_EQ(proto.name(), "projects/proj/databases/(default)/documents/c/d");
  // Reads the message itself, to see that the number travels as an integer and not as a double.
  EXPECT_EQ(proto.fields().at("int").value_type_case(), v1::Value::kIntegerValue);
  EXPECT_EQ(Value(s.decodeFields(proto.fields())), Value(data));
}

TEST(Serializer, WritesAndTargetsRoundTrip) {
  const Serializer s(kDb);
  const DocumentKey key = DocumentKey::fromPathString(QStringLiteral("c/d"));
  // The patch mask names b.c, a path of two segments, and "x y", a single segment with a space in
  // it. The latter has no value in the data, which in Firestore means the field is to be deleted,
  // so the mask must survive apart from the data.
  const std::vector<Mutation> mutations = {
      Mutation::set(key, {{"a", 1}},
                    {{FieldPath(QStringList{"at"}), FieldTransform::Kind::ServerTimestamp, {}}}),
      Mutation::patch(key, {{"b", MapValue{{"c", 2}}}},
                      {FieldPath(QStringList{"b", "c"}), FieldPath(QStringList{"x y"})},
                      {{FieldPath(QStringList{"n"}), FieldTransform::Kind::Increment, Value(3)},
                       {FieldPath(QStringList{"t"}), FieldTransform::Kind::ArrayUnion, Value::array({"z"})}},
                      Precondition::mustExist(true)),
      Mutation::remove(key, Precondition::updatedAt(Timestamp(5, 6))),
  };
  for (const Mutation& m : mutations)
    EXPECT_EQ(s.decodeMutation(s.encodeMutation(m)), m);

  using core::FieldFilter;
  // The collection is nested, so its path has to be split: users/u1 becomes the parent and circles
  // the collection id. The filter on null is included because the protocol has a separate unary
  // operator for null tests.
  const core::Query q = core::Query(ResourcePath::fromString(QStringLiteral("users/u1/circles")))
                            .withFilter(FieldFilter(FieldPath::fromDotted(QStringLiteral("kind")),
                                                    FieldFilter::Op::In, Value::array({"a", "b"})))
                            .withFilter(FieldFilter(FieldPath::fromDotted(QStringLiteral("gone")),
                                                    FieldFilter::Op::Equal, Value()))
                            .withOrderBy({FieldPath::fromDotted(QStringLiteral("at")), true})
                            .withLimit(10, core::Query::LimitType::First)
                            .withStartAt(core::Bound{{Value(Timestamp(1, 0))}, false});
  const v1::Target target = s.encodeTarget(q, 4, "tok");
  EXPECT_EQ(target.query().parent(), "projects/proj/databases/(default)/documents/users/u1");
  EXPECT_EQ(target.query().structured_query().from(0).collection_id(), "circles");
  EXPECT_EQ(target.resume_token(), "tok");
  const core::Query back = s.decodeTarget(target);
  EXPECT_EQ(back.apply({}).size(), 0u);
  EXPECT_EQ(back.filters(), q.filters());
  EXPECT_EQ(back.orderBy(), q.orderBy());
  EXPECT_EQ(back.startAt(), q.startAt());
  EXPECT_EQ(back.limit(), q.limit());

  // limitToLast goes to the server reversed, with its cursors swapped.
  const core::Query last = core::Query(ResourcePath::fromString(QStringLiteral("m")))
                               .withOrderBy({FieldPath::fromDotted(QStringLiteral("at")), false})
                               .withLimit(3, core::Query::LimitType::Last)
                               .withEndAt(core::Bound{{Value(5)}, false});
  // Say at runs from 1 to 6: the last three before 5 are 2, 3, 4. The server gets descending order
  // starting after 5 and finds 4, 3, 2, so the exclusive end has become an exclusive start. The
  // copy by auto is needed because the returned target is a temporary.
  const auto sq = s.encodeQueryTarget(last).structured_query();
  EXPECT_EQ(sq.order_by(0).direction(), v1::StructuredQuery::DESCENDING);
  EXPECT_TRUE(sq.has_start_at());
  EXPECT_FALSE(sq.start_at().before());
  EXPECT_FALSE(sq.has_end_at());
}

TEST(Serializer, MalformedServerMessagesThrowDataLossNotCrash) {
  const Serializer s(kDb);
  // Each entry is broken in its own way, and the last keeps its default state with no response
  // type set.
  std::vector<v1::ListenResponse> bad(5);
  bad[0].mutable_document_change()->mutable_document()->set_name(
      "projects/other/databases/(default)/documents/a/b");
  // A document path needs pairs of collection and id; this one stops at a collection.
  bad[1].mutable_document_change()->mutable_document()->set_name(
      "projects/proj/databases/(default)/documents/a");
  // The name and update time are valid here, so the typeless value is what is left to refuse.
  // Indexing the map with "x" is enough to insert it.
  bad[2].mutable_document_change()->mutable_document()->set_name(
      "projects/proj/databases/(default)/documents/a/b");
  *bad[2].mutable_document_change()->mutable_document()->mutable_update_time() =
      Serializer::encodeTimestamp(Timestamp(1, 0));
  (*bad[2].mutable_document_change()->mutable_document()->mutable_fields())["x"];  // a value without a type
  // Nanoseconds in a protocol timestamp must lie between 0 and 999,999,999.
  bad[3].mutable_target_change()->mutable_read_time()->set_nanos(-5);
  // bad[4] is empty
  for (const auto& r : bad) {
    // An exception of another type is not caught here and fails the test, as does a normal return.
    try {
      s.decodeWatchChange(r);
      ADD_FAILURE() << r.DebugString();
    } catch (const FirestoreException& e) {
      EXPECT_EQ(e.firestoreCode(), Code::DataLoss);
    }
  }
}

}  // namespace
}  // namespace fb::firestore
