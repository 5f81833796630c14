/*
 * Compares WireValueReader with the protobuf parser followed by Serializer::decodeFields, feeding
 * both the same bytes. encoded makes the bytes, read and parsed turn them into a map or nothing
 * when refused, and checked runs the pass that builds no values. Whole encodings, their prefixes,
 * merged messages and malformed input go through these helpers. A refusal by the reader has to be
 * a DataLoss exception.
 */
#include "platform/firebase/firestore/remote/wire_value_reader.h"

#include "platform/firebase/firestore/remote/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fb::firestore {
namespace {

const DatabaseId kDb{QStringLiteral("proj"), QStringLiteral("(default)")};
// Has to stay below kDb: globals of one file are initialised from top to bottom, and this one is
// built from it.
const Serializer kSerializer(kDb);
const DocumentKey kKey = DocumentKey::fromPathString(QStringLiteral("c/d"));

std::string encoded(const MapValue& data) {
  return kSerializer.encodeDocument(kKey, data).SerializeAsString();
}

// What the protobuf parser and Serializer::decodeFields make of the bytes; none when either refuses them.
std::optional<MapValue> parsed(const std::string& bytes) {
  const google::protobuf::LogSilencer quiet;  // cut texts are reported as bad UTF-8 before the parse fails
  v1::Document d;
  if (!d.ParseFromString(bytes))
    return std::nullopt;
  // Well-formed protobuf can still hold a value the serializer throws on, so this is a second way
  // to be refused.
  try {
    return kSerializer.decodeFields(d.fields());
  } catch (const FirestoreException&) {
    return std::nullopt;
  }
}

std::optional<MapValue> read(const std::string& bytes) {
  try {
    return WireValueReader(kSerializer).documentFields(bytes);
  } catch (const FirestoreException& e) {
    // A different code fails the test but still counts as a refusal; a different exception type is
    // not caught here.
    EXPECT_EQ(e.firestoreCode(), Code::DataLoss);
    return std::nullopt;
  }
}

// Whether the check without building values passes the bytes; it must pass exactly what read() reads.
bool checked(const std::string& bytes) {
  try {
    WireValueReader(kSerializer).checkDocumentFields(bytes);
    return true;
  } catch (const FirestoreException& e) {
    EXPECT_EQ(e.firestoreCode(), Code::DataLoss);
    return false;
  }
}

// nested(0) is {"leaf": 1} and each round wraps it once more, so nested(2) is {"m": {"m": {"leaf":
// 1}}}.
MapValue nested(int depth) {
  MapValue m{{"leaf", 1}};
  for (int i = 0; i < depth; ++i)
    m = MapValue{{"m", std::move(m)}};
  return m;
}

// Every prefix of each encoding is also tried: the reader must refuse exactly what the parser refuses and
// read the rest the same.
TEST(WireValueReader, ReadsWhatTheParserReadsAndRefusesWhatItRefuses) {
  // The values sit at the edges of their encodings. Negative integers take ten varint bytes, the
  // bird and é take several UTF-8 bytes so that a cut can fall inside a character, and empty keys,
  // texts, arrays and maps have zero lengths. The NaN entry relies on Value's equality treating
  // NaN as equal to itself.
  const std::vector<std::pair<const char*, MapValue>> cases = {
      {"empty", {}},
      {"scalars",
       {{"null", Value()},
        {"yes", true},
        {"no", false},
        {"min", static_cast<long long>(std::numeric_limits<int64_t>::min())},
        {"max", static_cast<long long>(std::numeric_limits<int64_t>::max())},
        {"minus one", -1},
        {"double", -0.25},
        {"nan", std::nan("")},
        {"inf", std::numeric_limits<double>::infinity()}}},
      {"times",
       {{"epoch", Timestamp(0, 0)},
        {"before", Timestamp(-62135596800, 0)},
        {"nanos", Timestamp(1700000000, 999999999)}}},
      {"texts and bytes",
       {{"", ""},
        {"h\xc3\xa9", QString::fromUtf8("\xf0\x9f\x90\xa6 caf\xc3\xa9")},
        {"bytes", Value::bytes(QByteArray("\x00\xff\x80", 3))},
        {"no bytes", Value::bytes(QByteArray())}}},
      {"references and places",
       {{"here", Value::reference(kDb, DocumentKey::fromPathString(QStringLiteral("users/u1")))},
        {"elsewhere", Value::reference(DatabaseId{QStringLiteral("other"), QStringLiteral("db2")},
                                       DocumentKey::fromPathString(QStringLiteral("a/b/c/d")))},
        {"geo", GeoPoint(-90, 180)}}},
      {"containers",
       {{"array", Value::array({1, "two", Value::array({}), MapValue{{"x", Value()}}})},
        {"empty array", Value::array({})},
        {"map", MapValue{{"a", MapValue{{"b", MapValue{}}}}, {"c.d", 2}}}}},
      {"deep", nested(40)},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    const std::string bytes = encoded(data);
    ASSERT_EQ(read(bytes), std::optional<MapValue>(data));
    EXPECT_TRUE(checked(bytes));
    // A prefix is not always an error: cut between two fields it is a complete, shorter message,
    // and the empty prefix is a document without fields. The expected result therefore comes from
    // parsed, not from a fixed refusal.
    for (size_t n = 0; n < bytes.size(); ++n) {
      const std::string prefix = bytes.substr(0, n);
      const std::optional<MapValue> got = read(prefix);
      EXPECT_EQ(got, parsed(prefix)) << "first " << n << " of " << bytes.size() << " bytes";
      EXPECT_EQ(checked(prefix), got.has_value()) << "first " << n << " of " << bytes.size() << " bytes";
    }
  }
}

TEST(WireValueReader, LaterEntriesWinAndUnknownFieldsAreSkipped) {
  // Concatenated messages merge: a repeated map key and a second member of a value's oneof replace the first.
  const std::string first = encoded({{"a", 1}, {"b", "kept"}});
  const std::string second = encoded({{"a", "replaced"}});
  EXPECT_EQ(read(first + second), parsed(first + second));
  EXPECT_EQ(read(first + second), (MapValue{{"a", "replaced"}, {"b", "kept"}}));

  v1::Value both;
  both.set_integer_value(7);
  std::string value = both.SerializeAsString();
  // Setting the string clears the integer in the object, so one message can't carry both; joining
  // two encodings puts both members on the wire.
  both.set_string_value("last");
  value += both.SerializeAsString();
  v1::Document doc;
  (*doc.mutable_fields())["v"].ParseFromString(value);
  EXPECT_EQ(read(doc.SerializeAsString()), (MapValue{{"v", "last"}}));

  // Field 15 of a document (unknown here) and the document's own name and times are skipped.
  v1::Document withExtras = kSerializer.encodeDocument(kKey, {{"n", 3}});
  *withExtras.mutable_update_time() = Serializer::encodeTimestamp(Timestamp(5, 0));
  std::string bytes = withExtras.SerializeAsString();
  // The tag is 15 * 8 + 2 = 122 = 0x7a, then length 3 and three bytes, five in all.
  bytes += std::string("\x7a\x03xyz", 5);  // field 15, length-delimited
  EXPECT_EQ(read(bytes), (MapValue{{"n", 3}}));
}

TEST(WireValueReader, RefusesMalformedInput) {
  // Indexing the map creates the entry, with its value left unset.
  v1::Document noType;
  (*noType.mutable_fields())["x"];  // a value with no member set
  // One more than the largest allowed nanosecond count, 999999999.
  v1::Document badTime;
  (*badTime.mutable_fields())["t"].mutable_timestamp_value()->set_nanos(1000000000);
  v1::Document badGeo;
  (*badGeo.mutable_fields())["g"].mutable_geo_point_value()->set_latitude(91);
  // A document path has an even number of segments; "odd" alone is one, so it names a collection.
  v1::Document badReference;
  (*badReference.mutable_fields())["r"].set_reference_value("projects/p/databases/d/documents/odd");
  // The raw bytes break the wire format itself. 0x13 is field 2 with wire type 3, a group start;
  // 0x02 is field 0 with wire type 2. The overlong number has eleven bytes where a varint may have
  // ten, and 0x7f announces 127 bytes when two follow.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"value without a type", noType.SerializeAsString()},
      {"nanoseconds out of range", badTime.SerializeAsString()},
      {"latitude out of range", badGeo.SerializeAsString()},
      {"reference to a collection", badReference.SerializeAsString()},
      {"nested too deeply", encoded(nested(WireValueReader::kMaxDepth + 1))},
      {"group wire type", std::string("\x13", 1)},
      {"field number zero", std::string("\x02\x00", 2)},
      {"overlong number", std::string("\x08") + std::string(10, '\xff') + std::string("\x01")},
      {"length past the end", std::string("\x12\x7f\x0a\x01", 4)},
  };
  // Refusal is demanded outright here, without asking parsed.
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read(bytes), std::nullopt);
    EXPECT_FALSE(checked(bytes));
  }
}

}  // namespace
}  // namespace fb::firestore
