/*
 * Checks the query layer in memory: how one filter judges one document, which documents a query
 * returns and in what order, which combinations are refused, and when two queries share a
 * canonical id. The queries grow from one constant base through chained calls that each give a
 * further query. The selection test runs them over a small hand-made document list and compares
 * the joined ids, so a wrong order fails just as a wrong member does. The refusal test expects an
 * exception with the InvalidArgument code, and no documents are needed for it.
 */
#include "platform/firebase/firestore/core/query.h"
#include "platform/firebase/firestore/util/status.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fb::firestore {
namespace {

using core::Bound;
using core::FieldFilter;
using core::OrderBy;
using core::Query;
using Op = FieldFilter::Op;

// Gives every document the same version, Timestamp(1, 0), so results can differ only by path and
// data.
Document doc(const char* path, MapValue data) {
  return Document::found(DocumentKey::fromPathString(QString::fromUtf8(path)), Timestamp(1, 0),
                         std::move(data));
}
FieldPath f(const char* name) {
  return FieldPath::fromDotted(QString::fromUtf8(name));
}
// Being at namespace scope, it can be used in the refusal lambdas, which capture nothing.
const Query kItems(ResourcePath::fromString(QStringLiteral("items")));

struct FilterCase {
  Op op;
  Value operand;
  Value field;
  bool matches;
};

TEST(Filters, EachOperatorMatchesOnlyItsOwnKindOfValue) {
  const double nan = std::nan("");
  // Integers and doubles compare as numbers, so 1 equals 1.0 and not-in {1, 2} rejects 2.0. Range
  // operators stay within one type: the text "4" is not below 5. NaN equals NaN here, unlike in
  // C++, yet is not less than 5. A null field passes == null but fails both != 1 and not-in.
  const std::vector<FilterCase> cases = {
      {Op::Equal, 1, 1.0, true},
      {Op::Equal, 1, "1", false},
      {Op::Equal, Value(), Value(), true},
      {Op::Equal, nan, nan, true},
      {Op::NotEqual, 1, 2, true},
      {Op::NotEqual, 1, "x", true},
      {Op::NotEqual, 1, Value(), true},
      {Op::NotEqual, Value(), Value(), false},
      {Op::LessThan, 5, 4.5, true},
      {Op::LessThan, 5, "4", false},
      {Op::LessThan, 5, nan, false},
      {Op::LessThanOrEqual, "b", "b", true},
      {Op::GreaterThan, Timestamp(5, 0), Timestamp(5, 1), true},
      {Op::GreaterThanOrEqual, 2, 1, false},
      {Op::ArrayContains, "x", Value::array({"a", "x"}), true},
      {Op::ArrayContains, "x", "x", false},
      {Op::ArrayContainsAny, Value::array({1, 9}), Value::array({9}), true},
      {Op::ArrayContainsAny, Value::array({1}), Value::array({2}), false},
      {Op::In, Value::array({1, "a"}), "a", true},
      {Op::In, Value::array({1, "a"}), 2, false},
      {Op::NotIn, Value::array({1, 2}), 3, true},
      {Op::NotIn, Value::array({1, 2}), 2.0, false},
      {Op::NotIn, Value::array({1}), Value(), false},
  };
  for (const FilterCase& c : cases) {
    const FieldFilter filter(f("v"), c.op, c.operand);
    EXPECT_EQ(filter.matches(doc("items/a", {{"v", c.field}})), c.matches)
        << filter.canonicalId().toStdString() << " on " << c.field.debugString().toStdString();
  }
  // A missing field matches no filter, not even != and not-in.
  for (Op op : {Op::NotEqual, Op::NotIn}) {
    // Not-in takes an array as its operand while != takes a single value, so the operand depends
    // on the operator.
    EXPECT_FALSE(
        FieldFilter(f("v"), op, op == Op::NotIn ? Value::array({1}) : Value(1)).matches(doc("items/a", {})));
  }
}

TEST(Queries, OrderLimitAndCursorsSelectTheRightDocuments) {
  std::vector<Document> docs;
  // c and d tie on n = 2, which brings out the order by id and lets a cursor on n alone cover two
  // documents.
  const std::vector<std::pair<const char*, int>> rows = {{"a", 3}, {"b", 1}, {"c", 2}, {"d", 2}, {"e", 5}};
  for (const auto& [id, n] : rows)
    docs.push_back(doc((QStringLiteral("items/") + id).toUtf8().constData(), {{"n", n}}));
  // These three are decoys: one has no n, one is in another collection, and one lies in a
  // subcollection below items. Only nofield may show up, and only where n is neither filtered nor
  // ordered on.
  docs.push_back(doc("items/nofield", {}));
  docs.push_back(doc("other/x", {{"n", 1}}));
  docs.push_back(doc("items/x/sub/y", {{"n", 1}}));

  auto ids = [&](const Query& q) {
    QStringList out;
    for (const Document& d : q.apply(docs))
      out << d.key().id();
    return out.join(',');
  };
  const Query byN = kItems.withOrderBy({f("n"), false});
  EXPECT_EQ(ids(kItems), "a,b,c,d,e,nofield");
  EXPECT_EQ(ids(byN), "b,c,d,a,e");
  EXPECT_EQ(ids(kItems.withOrderBy({f("n"), true})), "e,a,d,c,b");  // ties by id in the same direction
  EXPECT_EQ(ids(byN.withLimit(2, Query::LimitType::First)), "b,c");
  EXPECT_EQ(ids(byN.withLimit(2, Query::LimitType::Last)), "a,e");
  const Value refC = Value::reference({}, DocumentKey::fromPathString(QStringLiteral("items/c")));
  // The cursor has a second value for the document key that breaks ties. With the flag false the
  // start is exclusive, so c itself is skipped but d, with the same n, stays.
  EXPECT_EQ(ids(byN.withStartAt(Bound{{Value(2), refC}, false})), "d,a,e");
  // A cursor on n alone stands for the whole tie: true keeps both c and d, false drops both. The
  // end cursors below read the flag the same way, as inclusive or not.
  EXPECT_EQ(ids(byN.withStartAt(Bound{{Value(2)}, true})), "c,d,a,e");
  EXPECT_EQ(ids(byN.withStartAt(Bound{{Value(2)}, false})), "a,e");
  EXPECT_EQ(ids(byN.withEndAt(Bound{{Value(2)}, true})), "b,c,d");
  EXPECT_EQ(ids(byN.withEndAt(Bound{{Value(2)}, false})), "b");
  EXPECT_EQ(ids(kItems.withOrderBy({FieldPath::documentId(), true}).withLimit(2, Query::LimitType::First)),
            "nofield,e");
  // The filter leaves c, d and e; descending order makes that e, d, c, and the limit is applied
  // last, leaving e, d.
  EXPECT_EQ(ids(kItems.withFilter(FieldFilter(f("n"), Op::In, Value::array({2, 5})))
                    .withOrderBy({f("n"), true})
                    .withLimit(2, Query::LimitType::First)),
            "e,d");
  EXPECT_EQ(ids(kItems.withFilter(FieldFilter(f("n"), Op::GreaterThan, 1))),
            "c,d,a,e");  // implicit order by n
}

TEST(Queries, RefusesContradictionsAtOnce) {
  // Only a FirestoreException is caught, so another exception type escapes and fails the test. The
  // text in what tells which case went wrong.
  auto expectInvalid = [](const std::function<void()>& build, const char* what) {
    try {
      build();
      ADD_FAILURE() << what;
    } catch (const FirestoreException& e) {
      EXPECT_EQ(e.firestoreCode(), Code::InvalidArgument) << what;
      EXPECT_FALSE(e.message().isEmpty());
    }
  };
  expectInvalid(
      [] {
        kItems.withFilter(FieldFilter(f("a"), Op::GreaterThan, 1)).withOrderBy({f("b"), false});
      },
      "orderBy contradicting an inequality");
  // The same clash as above with the calls swapped: the check must hold whichever call comes
  // second.
  expectInvalid(
      [] {
        kItems.withOrderBy({f("b"), false}).withFilter(FieldFilter(f("a"), Op::LessThan, 1));
      },
      "inequality contradicting the first orderBy");
  expectInvalid([] { kItems.withFilter(FieldFilter(f("a"), Op::In, Value::array({}))); }, "empty in");
  expectInvalid(
      [] {
        ArrayValue many(31, Value(1));
        kItems.withFilter(FieldFilter(f("a"), Op::In, Value(many)));
      },
      "more than 30 in values");
  expectInvalid(
      [] {
        // The two filters are on different fields, so the clash counts for the query as a whole.
        kItems.withFilter(FieldFilter(f("a"), Op::NotIn, Value::array({1})))
            .withFilter(FieldFilter(f("b"), Op::NotEqual, 1));
      },
      "not-in with !=");
  expectInvalid([] { kItems.withFilter(FieldFilter(f("a"), Op::LessThan, Value())); }, "< null");
  expectInvalid([] { kItems.withLimit(0, Query::LimitType::First); }, "zero limit");
  // The lambda goes on to validateForRun, so a refusal from either call satisfies this case.
  expectInvalid([] { kItems.withLimit(3, Query::LimitType::Last).validateForRun(); },
                "limitToLast without orderBy");
  expectInvalid(
      [] {
        // One explicit order plus the document key gives two positions, so a third cursor value
        // has nothing to match.
        kItems.withOrderBy({f("a"), false}).withStartAt(Bound{{1, 2, 3}, true});
      },
      "too many cursor values");
  // Inequalities on two fields are the backend's to judge.
  EXPECT_NO_THROW(kItems.withFilter(FieldFilter(f("a"), Op::GreaterThan, 1))
                      .withFilter(FieldFilter(f("b"), Op::LessThan, 1)));
}

TEST(Queries, CanonicalIdsSeparateDifferentQueries) {
  const Query a = kItems.withFilter(FieldFilter(f("n"), Op::Equal, 1));
  const Query b = kItems.withFilter(FieldFilter(f("n"), Op::Equal, "1"));
  const Query c = kItems.withFilter(FieldFilter(f("n"), Op::Equal, 1.0));
  EXPECT_NE(a.canonicalId(), b.canonicalId());
  // Filters treat 1 and 1.0 as equal, but the ids must still tell the integer from the double.
  EXPECT_NE(a.canonicalId(), c.canonicalId());
  EXPECT_EQ(a.canonicalId(), kItems.withFilter(FieldFilter(f("n"), Op::Equal, 1)).canonicalId());
  EXPECT_NE(kItems.withLimit(1, Query::LimitType::First).canonicalId(),
            kItems.withLimit(1, Query::LimitType::Last).canonicalId());
}

}  // namespace
}  // namespace fb::firestore
