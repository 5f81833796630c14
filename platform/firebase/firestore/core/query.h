#pragma once

#include "platform/firebase/firestore/model/document.h"

#include <optional>
#include <vector>

namespace fb::firestore::core {

class FieldFilter {
 public:
  enum class Op {
    LessThan,
    LessThanOrEqual,
    GreaterThan,
    GreaterThanOrEqual,
    Equal,
    NotEqual,
    ArrayContains,
    In,
    ArrayContainsAny,
    NotIn
  };

  FieldFilter(FieldPath field, Op op, Value value)
      : field_(std::move(field)), op_(op), value_(std::move(value)) {}

  const FieldPath& field() const { return field_; }
  Op op() const { return op_; }
  const Value& value() const { return value_; }
  bool isInequality() const;
  bool matches(const Document& doc) const;
  QString canonicalId() const;

  friend bool operator==(const FieldFilter&, const FieldFilter&) = default;

 private:
  FieldPath field_;
  Op op_;
  Value value_;
};

struct OrderBy {
  FieldPath field;
  bool descending = false;
  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};

// A cursor position over the query's order: the values of the order-by fields (a reference for the id).
struct Bound {
  std::vector<Value> position;
  bool inclusive = true;  // startAt / endAt; false for startAfter / endBefore
  friend bool operator==(const Bound&, const Bound&) = default;
};

// What a query selects, independent of the API: a collection (or one document), filters joined by AND, the
// order, a limit from the front or the back, and cursors. Immutable; the with* methods make validated copies
// and throw invalid-argument for a query the backend would always refuse or that contradicts itself.
class Query {
 public:
  enum class LimitType { First, Last };

  Query() = default;
  explicit Query(ResourcePath path) : path_(std::move(path)) { refreshOrder(); }
  static Query atDocument(const DocumentKey& key) { return Query(key.path()); }

  const ResourcePath& path() const { return path_; }
  bool isDocumentQuery() const { return DocumentKey::isDocumentKey(path_) && filters_.empty() && !limit_; }
  const std::vector<FieldFilter>& filters() const { return filters_; }
  const std::vector<OrderBy>& explicitOrderBy() const { return orderBy_; }
  // The explicit order, then the inequality field when nothing orders by it, then the document id.
  const std::vector<OrderBy>& orderBy() const { return order_; }
  std::optional<int> limit() const { return limit_; }
  LimitType limitType() const { return limitType_; }
  const std::optional<Bound>& startAt() const { return startAt_; }
  const std::optional<Bound>& endAt() const { return endAt_; }

  Query withFilter(FieldFilter filter) const;
  Query withOrderBy(OrderBy order) const;
  Query withLimit(int limit, LimitType type) const;
  Query withStartAt(Bound bound) const;
  Query withEndAt(Bound bound) const;

  // Throws invalid-argument when the query cannot be run (limitToLast without an order).
  void validateForRun() const;

  bool matches(const Document& doc) const;
  // Order of two matching documents.
  std::weak_ordering compare(const Document& a, const Document& b) const;
  // The matching documents, ordered and cut to the limit (the last ones for limitToLast).
  std::vector<Document> apply(std::vector<Document> candidates) const;

  // A key over everything that selects documents: equal queries listen through one target.
  QString canonicalId() const;

  friend bool operator==(const Query&, const Query&) = default;

 private:
  void refreshOrder();

  bool matchesPath(const Document& doc) const;
  bool matchesOrderBy(const Document& doc) const;
  bool matchesBounds(const Document& doc, const std::vector<OrderBy>& order) const;

  ResourcePath path_;
  std::vector<FieldFilter> filters_;
  std::vector<OrderBy> orderBy_;
  std::optional<int> limit_;
  LimitType limitType_ = LimitType::First;
  std::optional<Bound> startAt_;
  std::optional<Bound> endAt_;
  std::vector<OrderBy> order_;  // derived from the members above
};

// The value a document has at a field path for ordering and filtering; the id path gives a reference.
std::optional<Value> documentFieldValue(const Document& doc, const FieldPath& path);

}  // namespace fb::firestore::core
