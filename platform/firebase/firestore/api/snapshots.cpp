/*
 * Presents documents and query views as read-only snapshots. Field reads pass through resolve(),
 * which replaces pending server timestamps in a copy, so each read of the same snapshot can choose
 * its own behavior. A query snapshot keeps the whole view and wraps its documents on demand, each
 * with its own pending flag but the view's cache flag. The change list is also computed on demand,
 * by replaying the view's changes on the previous result.
 */
#include "platform/firebase/firestore/api/snapshots.h"

#include "platform/firebase/firestore/api/references.h"

#include <algorithm>

namespace fb::firestore {

namespace {

Value resolve(const Value& v, ServerTimestampBehavior behavior) {
  switch (v.type()) {
    case Value::Type::ServerTimestamp: {
      const auto& p = v.toPendingServerTimestamp();
      if (behavior == ServerTimestampBehavior::Estimate)
        return Value(p.localWriteTime);
      // The earlier value can itself be a pending timestamp, so the recursion goes back until it
      // meets a settled value or there is none.
      if (behavior == ServerTimestampBehavior::Previous && p.previous)
        return resolve(*p.previous, behavior);
      // Null covers None as well as Previous when the field had no earlier value.
      return Value();
    }
    // Containers are rebuilt because a pending timestamp can sit at any depth.
    case Value::Type::Map: {
      MapValue out;
      for (const auto& [k, x] : v.toMap())
        out.emplace(k, resolve(x, behavior));
      return Value(std::move(out));
    }
    case Value::Type::Array: {
      ArrayValue out;
      for (const Value& x : v.toArray())
        out.push_back(resolve(x, behavior));
      return Value(std::move(out));
    }
    default:
      return v;
  }
}

}  // namespace

DocumentSnapshot::DocumentSnapshot(std::shared_ptr<Firestore> firestore, DocumentKey key,
                                   std::optional<Document> doc, SnapshotMetadata metadata)
    : firestore_(std::move(firestore)), key_(std::move(key)), doc_(std::move(doc)), metadata_(metadata) {}

DocumentReference DocumentSnapshot::reference() const {
  return DocumentReference(firestore_, key_);
}

MapValue DocumentSnapshot::data(ServerTimestampBehavior behavior) const {
  if (!exists())
    return {};
  // A map resolves to a map, so toMap() holds here.
  return resolve(Value(doc_->data()), behavior).toMap();
}

std::optional<Value> DocumentSnapshot::get(const QString& field, ServerTimestampBehavior behavior) const {
  return get(FieldPath::fromDotted(field), behavior);
}

// An absent field gives no value at all, whereas a pending timestamp read with None gives a value
// that is null. Callers can tell the two apart.
std::optional<Value> DocumentSnapshot::get(const FieldPath& field, ServerTimestampBehavior behavior) const {
  if (!exists())
    return std::nullopt;
  const Value* v = doc_->field(field);
  if (!v)
    return std::nullopt;
  return resolve(*v, behavior);
}

// metadata_ reads the member snapshot_, as the parameter has been moved from by then. This needs
// snapshot_ to stay declared before metadata_.
QuerySnapshot::QuerySnapshot(std::shared_ptr<Firestore> firestore, ViewSnapshot snapshot,
                             bool includesMetadataChanges)
    : firestore_(std::move(firestore)),
      snapshot_(std::move(snapshot)),
      metadata_(snapshot_.hasPendingWrites, snapshot_.fromCache),
      includesMetadataChanges_(includesMetadataChanges) {}

DocumentSnapshot QuerySnapshot::snapshotOf(const Document& doc) const {
  return DocumentSnapshot(firestore_, doc.key(), doc,
                          SnapshotMetadata(doc.hasPendingWrites(), snapshot_.fromCache));
}

// Builds new snapshots on each call, so a caller that loops should keep the result.
std::vector<DocumentSnapshot> QuerySnapshot::documents() const {
  std::vector<DocumentSnapshot> out;
  out.reserve(snapshot_.documents.size());
  for (const Document& d : snapshot_.documents)
    out.push_back(snapshotOf(d));
  return out;
}

std::vector<DocumentChange> QuerySnapshot::docChanges(MetadataChanges changes) const {
  const bool withMetadata = changes == MetadataChanges::Include && includesMetadataChanges_;
  std::vector<DocumentChange> out;
  if (snapshot_.oldDocuments.empty()) {
    // A first result (or one that started empty): only additions, listed in query order, so each one's index
    // is its place in the list.
    out.reserve(snapshot_.changes.size());
    for (const DocumentViewChange& c : snapshot_.changes) {
      if (c.type != DocumentViewChange::Type::Added)
        continue;  // a metadata change of a document not shown before cannot happen here
      const int index = static_cast<int>(out.size());
      out.emplace_back(DocumentChange::Type::Added, snapshotOf(c.document), -1, index);
    }
    return out;
  }
  // Replays the changes on the previous result so that each index is where the document is at that step.
  std::vector<Document> current = snapshot_.oldDocuments;
  const core::Query& q = snapshot_.query;
  auto less = [&](const Document& a, const Document& b) { return q.compare(a, b) < 0; };
  auto indexOf = [&](const DocumentKey& key) {
    for (size_t i = 0; i < current.size(); ++i) {
      if (current[i].key() == key)
        return static_cast<int>(i);
    }
    return -1;
  };
  auto insert = [&](const Document& d) {
    // The binary search needs current to be in query order, so a changed document is taken out
    // before it is inserted again.
    auto it = std::lower_bound(current.begin(), current.end(), d, less);
    const int index = static_cast<int>(it - current.begin());
    current.insert(it, d);
    return index;
  };
  for (const DocumentViewChange& c : snapshot_.changes) {
    switch (c.type) {
      case DocumentViewChange::Type::Removed: {
        // Indexes refer to the list as left by the earlier changes: removing a and then b from [a,
        // b, c] reports old index 0 both times.
        const int old = indexOf(c.document.key());
        if (old >= 0)
          current.erase(current.begin() + old);
        out.emplace_back(DocumentChange::Type::Removed, snapshotOf(c.document), old, -1);
        break;
      }
      case DocumentViewChange::Type::Added:
        out.emplace_back(DocumentChange::Type::Added, snapshotOf(c.document), -1, insert(c.document));
        break;
      case DocumentViewChange::Type::Metadata:
        // The change is not reported, but the stored copy is still refreshed in place, so the
        // replay continues with the current document.
        if (!withMetadata) {
          const int old = indexOf(c.document.key());
          if (old >= 0)
            current[static_cast<size_t>(old)] = c.document;
          break;
        }
        // A metadata change that is wanted is reported as Modified.
        [[fallthrough]];
      case DocumentViewChange::Type::Modified: {
        // The old index is read before the erase and the new one comes from the shortened list. If
        // a in [a, b, c] now sorts last, it leaves index 0 and enters [b, c] at 2.
        const int old = indexOf(c.document.key());
        if (old >= 0)
          current.erase(current.begin() + old);
        out.emplace_back(DocumentChange::Type::Modified, snapshotOf(c.document), old, insert(c.document));
        break;
      }
    }
  }
  return out;
}

}  // namespace fb::firestore
