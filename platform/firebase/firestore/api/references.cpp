/*
 * Turns document paths and query descriptions into calls on the shared client. A reference is a
 * client pointer plus a key, a query a client pointer plus a core query; the builders return new
 * objects and leave the receiver as it was. Input is converted and checked in plain methods before
 * a coroutine starts, so bad input throws straight to the caller. Listeners run the other way: the
 * client calls a lambda that wraps its view for the user's callback, until the returned
 * registration is removed or destroyed.
 */
#include "platform/firebase/firestore/api/references.h"

#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/write_batch.h"

#include <QRandomGenerator>

namespace fb::firestore {

// Uniqueness rests on chance alone: 20 draws from 62 characters give about 7e35 ids, and nothing
// here looks up whether one is taken.
QString autoId() {
  static const char* const kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString id;
  id.reserve(20);
  // bounded(62) yields 0 to 61, which covers the 26 + 26 + 10 characters and never reaches the
  // string's terminating zero. A change to the alphabet must change the 62 too.
  for (int i = 0; i < 20; ++i)
    id += QChar(kChars[QRandomGenerator::system()->bounded(62)]);
  return id;
}

// --- ListenerRegistration
// -------------------------------------------------------------------------------------------

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept {
  // Without this test a self-move would stop the very listener it is meant to keep.
  if (this != &other) {
    // The listener held so far has to stop before its id is overwritten, as no one could stop it
    // afterwards. The move constructor also comes through here, with id_ still 0, so then this
    // does nothing.
    remove();
    firestore_ = std::move(other.firestore_);
    // The source is left with id 0, so its destructor does not stop the listener that now belongs
    // to this object.
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// May be called repeatedly: id 0 means that there is nothing to stop, and the first call sets it.
void ListenerRegistration::remove() {
  if (!id_)
    return;
  // The registration does not keep the client alive. If the client is gone, only the id is
  // cleared.
  if (auto f = firestore_.lock())
    f->stopListening(id_);
  id_ = 0;
}

// --- DocumentReference
// ----------------------------------------------------------------------------------------------

CollectionReference DocumentReference::parent() const {
  return CollectionReference(firestore_, key_.collectionPath());
}

CollectionReference DocumentReference::collection(const QString& path) const {
  const ResourcePath p = key_.path().child(ResourcePath::fromString(path));
  // Collections sit at odd depths. Below the document rooms/a, "messages" gives 3 segments and
  // passes, while "messages/m1" gives 4, names a document and throws.
  if (ResourcePath::fromString(path).empty() || p.size() % 2 == 0) {
    throwInvalidArgument(
        QStringLiteral("Invalid collection path \"%1\": it must have an odd number of segments").arg(path));
  }
  return CollectionReference(firestore_, p);
}

// The value carries the database id as well as the key, because a key alone does not say which
// database it belongs to.
Value DocumentReference::toValue() const {
  return Value::reference(firestore_->databaseId(), key_);
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const {
  return firestore_->getDocument(key_, source);
}

namespace {

// The write itself; the callers check their input first so that bad input fails at once, not in the task. It
// holds no reference to the client: write() starts at once and the wait needs nothing of it.
QCoro::Task<void> writeOne(Firestore* firestore, Mutation mutation) {
  // Filled with push_back because an initializer list would copy the mutation instead of moving
  // it.
  std::vector<Mutation> writes;
  writes.push_back(std::move(mutation));
  co_await firestore->write(std::move(writes));
}

// Works like writeOne() but passes the outcome on, so that the caller can tell an acknowledged
// write from one held offline.
QCoro::Task<WriteOutcome> writeOneOrHold(Firestore* firestore, Mutation mutation) {
  std::vector<Mutation> writes;
  writes.push_back(std::move(mutation));
  co_return co_await firestore->writeOrHoldOffline(std::move(writes));
}

}  // namespace

// Not a coroutine itself: the mutation is built before writeOne() is entered, so a parse error
// throws from this call, and data and options need to live only until it returns.
QCoro::Task<void> DocumentReference::set(const MapValue& data, const SetOptions& options) const {
  return writeOne(firestore_.get(), setMutation(firestore_->parser(), key_, data, options));
}

QCoro::Task<void> DocumentReference::update(const MapValue& fields) const {
  return writeOne(firestore_.get(), firestore_->parser().parseUpdate(key_, dottedFields(fields)));
}

// Takes field paths as they are, so it can address a field whose own name contains a dot, which
// the map overload would read as a nested path.
QCoro::Task<void> DocumentReference::update(const std::vector<std::pair<FieldPath, Value>>& fields) const {
  return writeOne(firestore_.get(), firestore_->parser().parseUpdate(key_, fields));
}

QCoro::Task<void> DocumentReference::remove() const {
  return writeOne(firestore_.get(), Mutation::remove(key_));
}

QCoro::Task<WriteOutcome> DocumentReference::setOrHoldOffline(const MapValue& data,
                                                              const SetOptions& options) const {
  return writeOneOrHold(firestore_.get(), setMutation(firestore_->parser(), key_, data, options));
}

QCoro::Task<WriteOutcome> DocumentReference::removeOrHoldOffline() const {
  return writeOneOrHold(firestore_.get(), Mutation::remove(key_));
}

ListenerRegistration DocumentReference::addSnapshotListener(MetadataChanges changes,
                                                            DocumentSnapshotCallback callback) const {
  // A strong pointer inside a callback that the client holds would let the client keep itself
  // alive.
  std::weak_ptr<Firestore> weak = firestore_;
  // Copied because the callback can outlive this reference object.
  const DocumentKey key = key_;
  ListenOptions options;
  options.includeMetadataChanges = changes == MetadataChanges::Include;
  // A single document is watched as a query on its path, so the view holds one document or none.
  const int id = firestore_->listen(
      core::Query::atDocument(key_), options,
      [weak, key, callback = std::move(callback)](ViewSnapshot* s, const Status* error) {
        auto firestore = weak.lock();
        if (!firestore)
          return;
        // On an error the view is not touched. The callback gets a snapshot without a document,
        // and the exception pointer is valid only during the call.
        if (error) {
          const FirestoreException e(*error);
          callback(DocumentSnapshot(firestore, key, std::nullopt, {}), &e);
          return;
        }
        // An empty view is still reported: the callback then sees exists() return false, which is
        // how a missing or deleted document shows up.
        std::optional<Document> doc;
        if (!s->documents.empty())
          doc = s->documents.front();
        const bool pending = doc && doc->hasPendingWrites();
        callback(DocumentSnapshot(firestore, key, doc, SnapshotMetadata(pending, s->fromCache)), nullptr);
      });
  // The caller has to keep the returned object, since dropping it ends the listener at once.
  return ListenerRegistration(firestore_, id);
}

// --- Query
// ----------------------------------------------------------------------------------------------------------

Value Query::parseKeyValue(const Value& value) const {
  // A plain id is taken relative to the query's path: for a query on rooms, "a" becomes a
  // reference to rooms/a. A slash is refused because the id must be a single segment.
  if (value.type() == Value::Type::String) {
    const QString& id = value.toString();
    if (id.isEmpty() || id.contains('/')) {
      throwInvalidArgument(
          QStringLiteral("A document id filter or cursor needs a plain document id, got \"%1\"").arg(id));
    }
    return Value::reference(firestore_->databaseId(), DocumentKey(query_.path().child(id)));
  }
  if (value.type() == Value::Type::Reference)
    return value;
  throwInvalidArgument(QStringLiteral("A document id filter or cursor needs a document id or reference"));
}

Query Query::where(const FieldPath& field, Op op, const Value& value) const {
  using F = core::FieldFilter::Op;
  // Each Op needs an entry, as kOps.at() below throws for a missing one.
  static const std::map<Op, F> kOps = {{Op::Equal, F::Equal},
                                       {Op::NotEqual, F::NotEqual},
                                       {Op::LessThan, F::LessThan},
                                       {Op::LessThanOrEqual, F::LessThanOrEqual},
                                       {Op::GreaterThan, F::GreaterThan},
                                       {Op::GreaterThanOrEqual, F::GreaterThanOrEqual},
                                       {Op::ArrayContains, F::ArrayContains},
                                       {Op::ArrayContainsAny, F::ArrayContainsAny},
                                       {Op::In, F::In},
                                       {Op::NotIn, F::NotIn}};
  // These operators take a list of alternatives. ArrayContains is not among them, because it looks
  // for one element.
  const bool arrayOp = op == Op::In || op == Op::NotIn || op == Op::ArrayContainsAny;
  Value parsed = firestore_->parser().parseQueryValue(value, arrayOp);
  if (field.isKeyFieldPath()) {
    // Each alternative is converted by itself: In with ["a", "b"] on rooms compares with
    // references to rooms/a and rooms/b.
    if (arrayOp && parsed.type() == Value::Type::Array) {
      ArrayValue refs;
      for (const Value& v : parsed.toArray())
        refs.push_back(parseKeyValue(v));
      parsed = Value(std::move(refs));
    } else if (!arrayOp) {
      parsed = parseKeyValue(parsed);
    }
  }
  return Query(firestore_, query_.withFilter(core::FieldFilter(field, kOps.at(op), std::move(parsed))));
}

Query Query::orderBy(const FieldPath& field, Direction direction) const {
  return Query(firestore_, query_.withOrderBy({field, direction == Direction::Descending}));
}

Query Query::limit(int n) const {
  return Query(firestore_, query_.withLimit(n, core::Query::LimitType::First));
}

Query Query::limitToLast(int n) const {
  return Query(firestore_, query_.withLimit(n, core::Query::LimitType::Last));
}

Query Query::bound(const ArrayValue& values, bool inclusive, bool start) const {
  // Values pair by position with the order-by clauses the caller wrote. Fewer values than clauses
  // are accepted: with orderBy x, then y, one value bounds x alone, while three values throw.
  const auto order = query_.explicitOrderBy();
  if (values.size() > order.size()) {
    throwInvalidArgument(
        QStringLiteral("Too many cursor values: the query has %1 orderBy clauses").arg(order.size()));
  }
  core::Bound b;
  b.inclusive = inclusive;
  for (size_t i = 0; i < values.size(); ++i) {
    Value v = firestore_->parser().parseQueryValue(values[i], false);
    // The id field is compared as a reference, so a plain id must be converted first.
    if (order[i].field.isKeyFieldPath())
      v = parseKeyValue(v);
    b.position.push_back(std::move(v));
  }
  // The start flag picks the side of the range and inclusive says whether the position itself
  // belongs to it: startAfter() arrives as inclusive false, start true.
  return Query(firestore_, start ? query_.withStartAt(std::move(b)) : query_.withEndAt(std::move(b)));
}

Query Query::bound(const DocumentSnapshot& snapshot, bool inclusive, bool start) const {
  if (!snapshot.exists())
    throwInvalidArgument(QStringLiteral("A cursor needs a snapshot of an existing document"));
  // The document's values of every order-by field, the id last, so ties resolve exactly at the document.
  core::Bound b;
  b.inclusive = inclusive;
  for (const core::OrderBy& o : query_.orderBy()) {
    // The id is part of the key and not of the document's fields, so a field lookup would not find
    // it.
    if (o.field.isKeyFieldPath()) {
      b.position.push_back(Value::reference(firestore_->databaseId(), snapshot.key()));
      continue;
    }
    const Value* v = snapshot.document()->field(o.field);
    if (!v) {
      throwInvalidArgument(QStringLiteral("The cursor document has no field %1 that the query orders by")
                               .arg(o.field.canonicalString()));
    }
    // The final time is not known until the server sets it, so it cannot mark a fixed position in
    // the order.
    if (v->type() == Value::Type::ServerTimestamp) {
      throwInvalidArgument(QStringLiteral("The cursor document's field %1 is a pending server timestamp")
                               .arg(o.field.canonicalString()));
    }
    b.position.push_back(*v);
  }
  return Query(firestore_, start ? query_.withStartAt(std::move(b)) : query_.withEndAt(std::move(b)));
}

QCoro::Task<QuerySnapshot> Query::get(Source source) const {
  query_.validateForRun();  // at once, not inside the task
  return firestore_->getQuery(query_, source);
}

ListenerRegistration Query::addSnapshotListener(MetadataChanges changes,
                                                QuerySnapshotCallback callback) const {
  std::weak_ptr<Firestore> weak = firestore_;
  // Kept for the error path, where no view is available to supply the query.
  const core::Query query = query_;
  ListenOptions options;
  options.includeMetadataChanges = changes == MetadataChanges::Include;
  // The snapshot must know what the listener asked for, because docChanges() reports metadata
  // changes only if both sides want them.
  const bool withMetadata = options.includeMetadataChanges;
  const int id = firestore_->listen(
      query_, options,
      [weak, query, withMetadata, callback = std::move(callback)](ViewSnapshot* s, const Status* error) {
        auto firestore = weak.lock();
        if (!firestore)
          return;
        // The callback gets an empty result that still names its query, together with the error.
        if (error) {
          const FirestoreException e(*error);
          ViewSnapshot empty;
          empty.query = query;
          callback(QuerySnapshot(firestore, empty, withMetadata), &e);
          return;
        }
        // The view is moved out, so *s must not be read after this call.
        callback(QuerySnapshot(firestore, std::move(*s), withMetadata), nullptr);
      });
  return ListenerRegistration(firestore_, id);
}

// --- CollectionReference
// ----------------------------------------------------------------------------------------------

CollectionReference::CollectionReference(std::shared_ptr<Firestore> firestore, ResourcePath path)
    : Query(std::move(firestore), core::Query(std::move(path))) {}

// For rooms the parent path is empty and there is no document; for rooms/a/messages it is rooms/a.
std::optional<DocumentReference> CollectionReference::parent() const {
  const ResourcePath p = query_.path().parent();
  if (p.empty())
    return std::nullopt;
  return DocumentReference(firestore_, DocumentKey(p));
}

// The argument may have several segments: from rooms, "a/messages/m1" leads to
// rooms/a/messages/m1. An empty one would leave the collection's own path.
DocumentReference CollectionReference::document(const QString& pathOrId) const {
  const ResourcePath rel = ResourcePath::fromString(pathOrId);
  if (rel.empty())
    throwInvalidArgument(QStringLiteral("A document id may not be empty"));
  return DocumentReference(firestore_, DocumentKey(query_.path().child(rel)));
}

DocumentReference CollectionReference::document() const {
  return DocumentReference(firestore_, DocumentKey(query_.path().child(autoId())));
}

namespace {
// The reference is passed by value so that it lives in the coroutine while the write is pending. A
// failed write rethrows at the await, and no reference is returned.
QCoro::Task<DocumentReference> addTo(DocumentReference ref, QCoro::Task<void> write) {
  co_await std::move(write);
  co_return ref;
}
}  // namespace

QCoro::Task<DocumentReference> CollectionReference::add(const MapValue& data) const {
  DocumentReference ref = document();
  // Started in its own statement, because within the call below ref could be moved from before
  // set() uses it. Bad data throws here, directly from add().
  QCoro::Task<void> write = ref.set(data);
  return addTo(std::move(ref), std::move(write));
}

}  // namespace fb::firestore
