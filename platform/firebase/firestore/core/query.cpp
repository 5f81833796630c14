/*
 * Decides in memory which documents a query selects, in what order and how many, and refuses
 * invalid combinations while the query is built. The with* methods check the new part against what
 * is already there, copy the query and change the copy. Whatever changes filters or explicit order
 * must call refreshOrder, since sorting, cursors and the canonical id all read the derived order.
 * In apply, documents pass the path, order-field, filter and cursor checks, then are sorted, and
 * only then cut to the limit.
 */
#include "platform/firebase/firestore/core/query.h"

#include "platform/firebase/firestore/util/status.h"

#include <QStringList>
#include <algorithm>
#include <set>

namespace fb::firestore::core {

namespace {

const char* opName(FieldFilter::Op op) {
  switch (op) {
    case FieldFilter::Op::LessThan:
      return "<";
    case FieldFilter::Op::LessThanOrEqual:
      return "<=";
    case FieldFilter::Op::GreaterThan:
      return ">";
    case FieldFilter::Op::GreaterThanOrEqual:
      return ">=";
    case FieldFilter::Op::Equal:
      return "==";
    case FieldFilter::Op::NotEqual:
      return "!=";
    case FieldFilter::Op::ArrayContains:
      return "array-contains";
    case FieldFilter::Op::In:
      return "in";
    case FieldFilter::Op::ArrayContainsAny:
      return "array-contains-any";
    case FieldFilter::Op::NotIn:
      return "not-in";
  }
  return "?";
}

// Comparison filters only match values of the same kind (numbers with numbers, strings with strings ...).
bool sameKind(const Value& a, const Value& b) {
  // Tested before the type comparison so that two numbers count as the same kind even when their
  // types differ.
  if (a.isNumber() && b.isNumber())
    return true;
  return a.type() == b.type();
}

bool isNullOrNaN(const Value& v) {
  return v.isNull() || v.isNaN();
}

}  // namespace

// No value means the field is missing, which is different from a field that holds null. The
// reference made for the id path has an empty database, so it must be compared by key alone.
std::optional<Value> documentFieldValue(const Document& doc, const FieldPath& path) {
  if (path.isKeyFieldPath())
    return Value::reference({}, doc.key());
  if (const Value* v = doc.field(path))
    return *v;
  return std::nullopt;
}

bool FieldFilter::isInequality() const {
  switch (op_) {
    case Op::LessThan:
    case Op::LessThanOrEqual:
    case Op::GreaterThan:
    case Op::GreaterThanOrEqual:
    case Op::NotEqual:
    case Op::NotIn:
      return true;
    default:
      return false;
  }
}

bool FieldFilter::matches(const Document& doc) const {
  const std::optional<Value> field = documentFieldValue(doc, field_);
  // A missing field fails every operator, including '!=' and 'not-in'.
  if (!field)
    return false;
  const Value& v = *field;
  auto compareKey = [&](const Value& a, const Value& b) {
    // Reference values made from document ids carry no database; compare keys only.
    if (a.type() == Value::Type::Reference && b.type() == Value::Type::Reference)
      return a.toReference().key <=> b.toReference().key;
    return std::strong_ordering::equal;
  };
  // Ids are compared by key only; references stored in ordinary fields go through compareValues,
  // like other values.
  auto cmp = [&](const Value& a, const Value& b) -> std::weak_ordering {
    if (field_.isKeyFieldPath() && a.type() == Value::Type::Reference && b.type() == Value::Type::Reference) {
      return compareKey(a, b);
    }
    return compareValues(a, b);
  };
  switch (op_) {
    case Op::Equal:
      // Null and NaN are matched by test rather than by comparison: '== null' accepts only null,
      // '== NaN' only NaN.
      if (isNullOrNaN(value_))
        return value_.isNull() ? v.isNull() : v.isNaN();
      return sameKind(v, value_) && cmp(v, value_) == 0;
    case Op::NotEqual:
      if (value_.isNull())
        return !v.isNull();
      if (value_.isNaN())
        return !v.isNaN() && !v.isNull();
      // A value of another kind counts as different, so the string "5" passes '!= 5'.
      return !(sameKind(v, value_) && cmp(v, value_) == 0);
    case Op::LessThan:
      // All four range operators need the same kind and reject a stored NaN: '< 5' matches neither
      // "3" nor NaN.
      return sameKind(v, value_) && !v.isNaN() && cmp(v, value_) < 0;
    case Op::LessThanOrEqual:
      return sameKind(v, value_) && !v.isNaN() && cmp(v, value_) <= 0;
    case Op::GreaterThan:
      return sameKind(v, value_) && !v.isNaN() && cmp(v, value_) > 0;
    case Op::GreaterThanOrEqual:
      return sameKind(v, value_) && !v.isNaN() && cmp(v, value_) >= 0;
    case Op::ArrayContains:
      return v.type() == Value::Type::Array && arrayContains(v.toArray(), value_);
    case Op::ArrayContainsAny:
      if (v.type() != Value::Type::Array)
        return false;
      for (const Value& e : value_.toArray()) {
        if (arrayContains(v.toArray(), e))
          return true;
      }
      return false;
    case Op::In:
      for (const Value& e : value_.toArray()) {
        // A stored NaN is never matched by 'in', even when the list contains NaN.
        if (sameKind(v, e) && cmp(v, e) == 0 && !v.isNaN())
          return true;
      }
      return false;
    case Op::NotIn:
      if (v.isNull())
        return false;
      for (const Value& e : value_.toArray()) {
        // A null in the list makes 'not-in' match nothing, wherever it stands: if an earlier
        // element equals the value, the result is false as well.
        if (e.isNull())
          return false;
        if (sameKind(v, e) && cmp(v, e) == 0)
          return false;
      }
      return true;
  }
  return false;
}

QString FieldFilter::canonicalId() const {
  return field_.canonicalString() + QString::fromLatin1(opName(op_)) + value_.debugString();
}

// Rebuilds order_ from filters_ and orderBy_. A filter age > 3 without orderBy gives age
// ascending, then the id ascending; orderBy name descending gives name descending, then the id
// descending.
void Query::refreshOrder() {
  std::vector<OrderBy> out = orderBy_;
  std::set<FieldPath> ordered;
  for (const OrderBy& o : orderBy_)
    ordered.insert(o.field);
  if (orderBy_.empty()) {
    // Inequality fields lead the implicit order, in field order.
    std::set<FieldPath> inequalities;
    // The set removes duplicates, so age > 3 and age < 9 add age once. The id is skipped because
    // it is appended below.
    for (const FieldFilter& f : filters_) {
      if (f.isInequality() && !f.field().isKeyFieldPath())
        inequalities.insert(f.field());
    }
    for (const FieldPath& p : inequalities) {
      out.push_back({p, false});
      ordered.insert(p);
    }
  }
  if (!ordered.count(FieldPath::documentId())) {
    // The id takes the direction of the last order field, and ascending when there is none.
    const bool desc = out.empty() ? false : out.back().descending;
    out.push_back({FieldPath::documentId(), desc});
  }
  order_ = std::move(out);
}

// Checks the operand, then the combination with earlier filters, then the rules for ids, and
// finally the explicit order. A throw leaves this query as it was, since only the copy is changed.
Query Query::withFilter(FieldFilter filter) const {
  using Op = FieldFilter::Op;
  const Op op = filter.op();
  const bool arrayOp = op == Op::In || op == Op::NotIn || op == Op::ArrayContainsAny;
  if (arrayOp) {
    if (filter.value().type() != Value::Type::Array || filter.value().toArray().empty()) {
      throwInvalidArgument(
          QStringLiteral("A '%1' filter needs a non-empty array").arg(QString::fromLatin1(opName(op))));
    }
    // A list of 30 values passes and one of 31 throws.
    if (filter.value().toArray().size() > 30) {
      throwInvalidArgument(
          QStringLiteral("A '%1' filter takes at most 30 values").arg(QString::fromLatin1(opName(op))));
    }
  }
  if (op == Op::ArrayContains && filter.value().type() == Value::Type::Array) {
    // Arrays cannot hold arrays, so such a filter could never match.
    throwInvalidArgument(QStringLiteral("'array-contains' takes one element, not an array"));
  }
  // List elements are not examined here, so a null inside a 'not-in' list gets through and is
  // handled in FieldFilter::matches.
  if ((op != Op::Equal && op != Op::NotEqual) && isNullOrNaN(filter.value()) && !arrayOp) {
    throwInvalidArgument(QStringLiteral("Only '==' and '!=' compare with null or NaN"));
  }
  // Counts only the filters already present; the new one is not in filters_ yet.
  auto count = [&](std::initializer_list<Op> ops) {
    return std::count_if(filters_.begin(), filters_.end(), [&](const FieldFilter& f) {
      return std::find(ops.begin(), ops.end(), f.op()) != ops.end();
    });
  };
  if (op == Op::NotIn && count({Op::NotIn, Op::NotEqual}) > 0) {
    throwInvalidArgument(QStringLiteral("'not-in' cannot be combined with 'not-in' or '!=' filters"));
  }
  // Mirrors the check above, because the two filters may be added in either order. Several '!='
  // filters together are allowed.
  if (op == Op::NotEqual && count({Op::NotIn}) > 0) {
    throwInvalidArgument(QStringLiteral("'!=' cannot be combined with a 'not-in' filter"));
  }
  if ((op == Op::ArrayContains || op == Op::ArrayContainsAny) &&
      count({Op::ArrayContains, Op::ArrayContainsAny}) > 0) {
    throwInvalidArgument(
        QStringLiteral("Only one 'array-contains' or 'array-contains-any' filter per query"));
  }
  if (filter.field().isKeyFieldPath()) {
    auto checkRef = [&](const Value& v) {
      if (v.type() != Value::Type::Reference) {
        throwInvalidArgument(QStringLiteral("A document-id filter needs a document id or reference"));
      }
      // On the collection cities, the id cities/a is accepted, while a document in a subcollection
      // of cities/a is refused.
      if (!path_.isImmediateParentOf(v.toReference().key.path())) {
        throwInvalidArgument(
            QStringLiteral("A document-id filter must name a document of the queried collection"));
      }
    };
    if (op == Op::ArrayContains || op == Op::ArrayContainsAny) {
      throwInvalidArgument(QStringLiteral("'array-contains' cannot filter on the document id"));
    }
    if (arrayOp) {
      for (const Value& v : filter.value().toArray())
        checkRef(v);
    } else {
      checkRef(filter.value());
    }
  }
  Query q = *this;
  q.filters_.push_back(std::move(filter));
  q.refreshOrder();
  if (q.filters_.back().isInequality() && !orderBy_.empty()) {
    std::set<FieldPath> inequalities;
    for (const FieldFilter& f : q.filters_) {
      if (f.isInequality())
        inequalities.insert(f.field());
    }
    // The rule applies only while a single field has inequalities. With age > 3, orderBy name
    // alone throws, and orderBy age followed by name passes.
    if (inequalities.size() == 1 && orderBy_.front().field != *inequalities.begin()) {
      throwInvalidArgument(
          QStringLiteral("With an inequality on '%1', the first orderBy must be on '%1', not '%2'")
              .arg(inequalities.begin()->canonicalString(), orderBy_.front().field.canonicalString()));
    }
  }
  return q;
}

Query Query::withOrderBy(OrderBy order) const {
  // Cursor values are matched to order fields by position, so adding a field later would change
  // what an existing cursor means.
  if (startAt_ || endAt_)
    throwInvalidArgument(QStringLiteral("orderBy must come before the cursors"));
  // Only the first orderBy needs this check. It repeats the rule of withFilter, so filter and
  // order can be added in either sequence with the same outcome.
  if (orderBy_.empty()) {
    std::set<FieldPath> inequalities;
    for (const FieldFilter& f : filters_) {
      if (f.isInequality())
        inequalities.insert(f.field());
    }
    if (inequalities.size() == 1 && *inequalities.begin() != order.field) {
      throwInvalidArgument(
          QStringLiteral("With an inequality on '%1', the first orderBy must be on '%1', not '%2'")
              .arg(inequalities.begin()->canonicalString(), order.field.canonicalString()));
    }
  }
  Query q = *this;
  q.orderBy_.push_back(std::move(order));
  q.refreshOrder();
  return q;
}

// A later call replaces both the number and the type of an earlier limit.
Query Query::withLimit(int limit, LimitType type) const {
  if (limit <= 0)
    throwInvalidArgument(QStringLiteral("A limit must be positive, got %1").arg(limit));
  Query q = *this;
  q.limit_ = limit;
  q.limitType_ = type;
  return q;
}

Query Query::withStartAt(Bound bound) const {
  // The derived order counts, including the id at its end, so a query without filters or orderBy
  // still takes one cursor value. Fewer values than order fields are allowed.
  if (bound.position.size() > orderBy().size()) {
    throwInvalidArgument(QStringLiteral("Too many cursor values: the query orders by fewer fields"));
  }
  Query q = *this;
  q.startAt_ = std::move(bound);
  return q;
}

Query Query::withEndAt(Bound bound) const {
  if (bound.position.size() > orderBy().size()) {
    throwInvalidArgument(QStringLiteral("Too many cursor values: the query orders by fewer fields"));
  }
  Query q = *this;
  q.endAt_ = std::move(bound);
  return q;
}

// Checked at run time and not in withLimit, because orderBy may be added after the limit.
void Query::validateForRun() const {
  if (limit_ && limitType_ == LimitType::Last && orderBy_.empty()) {
    throwInvalidArgument(QStringLiteral("limitToLast needs at least one orderBy"));
  }
}

// A document path selects just that document; a collection path selects its direct children and
// not those of subcollections.
bool Query::matchesPath(const Document& doc) const {
  if (DocumentKey::isDocumentKey(path_))
    return doc.key().path() == path_;
  return path_.isImmediateParentOf(doc.key().path());
}

// A document without an explicit order field is not part of the result. Implicit order fields need
// no check, since their inequality filters already reject a missing field.
bool Query::matchesOrderBy(const Document& doc) const {
  for (const OrderBy& o : orderBy_) {
    if (!o.field.isKeyFieldPath() && !doc.field(o.field))
      return false;
  }
  return true;
}

namespace {

// Position of the document relative to the bound: < 0 before it, 0 at it, > 0 after it.
int compareToBound(const Bound& bound, const std::vector<OrderBy>& order, const Document& doc) {
  // A cursor may cover only the first order fields; documents equal on those count as being at it.
  // With the order age and the position [30], startAfter skips every document with age 30.
  for (size_t i = 0; i < bound.position.size() && i < order.size(); ++i) {
    const OrderBy& o = order[i];
    std::weak_ordering c = std::weak_ordering::equivalent;
    if (o.field.isKeyFieldPath()) {
      const Value& b = bound.position[i];
      if (b.type() != Value::Type::Reference)
        return 0;
      c = doc.key() <=> b.toReference().key;
    } else {
      const Value* v = doc.field(o.field);
      if (!v)
        return 0;
      c = compareValues(*v, bound.position[i]);
    }
    // Reversing the result keeps "before" in terms of the query's order: with age descending and a
    // bound of 30, age 40 compares greater and so lies before the bound.
    if (o.descending)
      c = 0 <=> c;
    if (c != 0)
      return c < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace

// Both cursors work alike: a document outside is rejected, and one exactly at the cursor passes
// only if it is inclusive.
bool Query::matchesBounds(const Document& doc, const std::vector<OrderBy>& order) const {
  if (startAt_) {
    const int c = compareToBound(*startAt_, order, doc);
    if (c < 0 || (c == 0 && !startAt_->inclusive))
      return false;
  }
  if (endAt_) {
    const int c = compareToBound(*endAt_, order, doc);
    if (c > 0 || (c == 0 && !endAt_->inclusive))
      return false;
  }
  return true;
}

bool Query::matches(const Document& doc) const {
  // This must come before the cursor check, because compareToBound returns 0 for a missing field,
  // which an inclusive cursor would accept.
  if (!doc.exists() || !matchesPath(doc) || !matchesOrderBy(doc))
    return false;
  for (const FieldFilter& f : filters_) {
    if (!f.matches(doc))
      return false;
  }
  if (startAt_ || endAt_)
    return matchesBounds(doc, orderBy());
  return true;
}

// The first order field that differs decides. As the derived order contains the id, two documents
// with different keys never tie.
std::weak_ordering Query::compare(const Document& a, const Document& b) const {
  for (const OrderBy& o : orderBy()) {
    std::weak_ordering c = std::weak_ordering::equivalent;
    if (o.field.isKeyFieldPath()) {
      c = a.key() <=> b.key();
    } else {
      const Value* x = a.field(o.field);
      const Value* y = b.field(o.field);
      if (x && y) {
        c = compareValues(*x, *y);
      } else if (x || y) {
        // A missing field sorts before a present one, or after it when descending.
        c = x ? std::weak_ordering::greater : std::weak_ordering::less;
      }
    }
    if (o.descending)
      c = 0 <=> c;
    if (c != 0)
      return c;
  }
  return std::weak_ordering::equivalent;
}

std::vector<Document> Query::apply(std::vector<Document> candidates) const {
  std::vector<Document> out;
  out.reserve(candidates.size());
  for (Document& d : candidates) {
    if (matches(d))
      out.push_back(std::move(d));
  }
  auto less = [this](const Document& a, const Document& b) { return compare(a, b) < 0; };
  // Cached collections come in key order, which is already the order of most queries.
  if (!std::is_sorted(out.begin(), out.end(), less))
    std::sort(out.begin(), out.end(), less);
  // The cut must follow the sort. With five matches and a limit of 2, First keeps the first two
  // and Last erases the first three, so the remaining two stay in query order.
  if (limit_ && out.size() > static_cast<size_t>(*limit_)) {
    if (limitType_ == LimitType::First) {
      out.resize(static_cast<size_t>(*limit_));
    } else {
      out.erase(out.begin(), out.end() - *limit_);
    }
  }
  return out;
}

// Uses the derived order, so spelling out the order a query would have anyway gives the same id.
// Filters are joined as they were added, so a different sequence gives a different id.
QString Query::canonicalId() const {
  QStringList parts;
  parts << path_.toString();
  QStringList f;
  for (const FieldFilter& filter : filters_)
    f << filter.canonicalId();
  parts << QStringLiteral("f:") + f.join(',');
  QStringList o;
  for (const OrderBy& order : orderBy())
    o << order.field.canonicalString() + (order.descending ? "-" : "+");
  parts << QStringLiteral("o:") + o.join(',');
  // The letter keeps the two kinds of limit apart: "l:10f" for the first ten, "l:10l" for the last
  // ten.
  if (limit_)
    parts << QStringLiteral("l:%1%2").arg(*limit_).arg(limitType_ == LimitType::First ? 'f' : 'l');
  auto bound = [](const Bound& b) {
    QStringList v;
    for (const Value& x : b.position)
      v << x.debugString();
    return (b.inclusive ? QStringLiteral("i:") : QStringLiteral("x:")) + v.join(',');
  };
  if (startAt_)
    parts << QStringLiteral("s:") + bound(*startAt_);
  if (endAt_)
    parts << QStringLiteral("e:") + bound(*endAt_);
  return parts.join('|');
}

}  // namespace fb::firestore::core
