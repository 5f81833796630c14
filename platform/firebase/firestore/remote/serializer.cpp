/*
 * Translates between the client's model (values, documents, mutations, queries, watch changes) and
 * the Firestore v1 protobuf messages, in both directions. Values are the base: encodeValue and
 * encodeFields call each other to follow nested maps, as decodeValue and decodeFields do on the
 * way back, and documents, writes, filters and cursors are built on them. Document names are
 * written under and checked against the root of database_, the one member these methods read; no
 * call changes it, so calls need no order among themselves. Decoding reports bad input by throwing
 * FirestoreException: DataLoss for a malformed message, Unimplemented for a query shape the client
 * does not handle, InvalidArgument for a field filter without a known operator.
 */
#include "platform/firebase/firestore/remote/serializer.h"

namespace fb::firestore {

namespace {

// Throws on every call. Being [[noreturn]], it can stand as the last statement of a decoder that
// returns a value, or end a switch case, without a return or break after it.
[[noreturn]] void malformed(const QString& what) {
  throw FirestoreException(Code::DataLoss, QStringLiteral("Malformed server message: ") + what);
}

// The std::string holds UTF-8, which is what protobuf string fields require.
std::string toStd(const QString& s) {
  return s.toStdString();
}
// The length is passed explicitly, so a NUL character inside the text does not cut the string
// short.
QString fromStd(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

google::protobuf::Timestamp Serializer::encodeTimestamp(const Timestamp& t) {
  google::protobuf::Timestamp out;
  out.set_seconds(t.seconds());
  out.set_nanos(t.nanoseconds());
  return out;
}

// The Timestamp constructor does the range check and throws its own FirestoreException; it is
// turned into DataLoss here so that a bad time from the server is reported like other malformed
// messages. The throw inside the handler leaves the function and is not caught again by the same
// try.
Timestamp Serializer::decodeTimestamp(const google::protobuf::Timestamp& proto) {
  try {
    return Timestamp(proto.seconds(), proto.nanos());
  } catch (const FirestoreException&) {
    malformed(QStringLiteral("timestamp out of range"));
  }
}

// Recursive for arrays and, through encodeFields, for maps, so the depth of the recursion is the
// nesting depth of the value. Each case sets one member of the value's oneof, including for null:
// a value with no member set is refused by decodeValue.
v1::Value Serializer::encodeValue(const Value& value) const {
  v1::Value out;
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::ServerTimestamp:  // never sent: transforms carry server timestamps
    case Value::Type::Sentinel:
      out.set_null_value(google::protobuf::NULL_VALUE);
      break;
    case Value::Type::Boolean:
      out.set_boolean_value(value.toBool());
      break;
    case Value::Type::Integer:
      out.set_integer_value(value.toInteger());
      break;
    case Value::Type::Double:
      out.set_double_value(value.toDouble());
      break;
    case Value::Type::Timestamp:
      *out.mutable_timestamp_value() = encodeTimestamp(value.toTimestamp());
      break;
    case Value::Type::String:
      out.set_string_value(toStd(value.toString()));
      break;
    case Value::Type::Bytes:
      out.set_bytes_value(value.toBytes().toStdString());
      break;
    case Value::Type::Reference: {
      const auto& ref = value.toReference();
      // A reference made without a project id belongs to this client's database, so the name is
      // completed from database_. A reference that carries a project id keeps its own database,
      // which may differ from this one.
      const DatabaseId& db = ref.database.projectId.isEmpty() ? database_ : ref.database;
      out.set_reference_value(toStd(db.documentsRoot() + '/' + ref.key.toString()));
      break;
    }
    case Value::Type::GeoPoint:
      out.mutable_geo_point_value()->set_latitude(value.toGeoPoint().latitude());
      out.mutable_geo_point_value()->set_longitude(value.toGeoPoint().longitude());
      break;
    case Value::Type::Array: {
      // mutable_array_value() is called before the loop so that an empty array still selects the
      // array member. Calling it only when there are elements would send an empty array as a value
      // without a type.
      auto* array = out.mutable_array_value();
      for (const Value& v : value.toArray())
        *array->add_values() = encodeValue(v);
      break;
    }
    case Value::Type::Map:
      // As with arrays, mutable_map_value() selects the map member even when the map has no
      // entries.
      encodeFields(value.toMap(), out.mutable_map_value()->mutable_fields());
      break;
  }
  return out;
}

void Serializer::encodeFields(const MapValue& map, google::protobuf::Map<std::string, v1::Value>* out) const {
  for (const auto& [key, v] : map)
    (*out)[toStd(key)] = encodeValue(v);
}

// Counterpart of encodeFields. A malformed value at any depth throws out of the whole call, so a
// caller gets either the complete map or none.
MapValue Serializer::decodeFields(const google::protobuf::Map<std::string, v1::Value>& fields) const {
  MapValue out;
  for (const auto& [key, v] : fields)
    out.emplace(fromStd(key), decodeValue(v));
  return out;
}

// Accepts a document name in any project and database, unlike decodeKey, because a reference
// stored in a field may point outside this client's database. The first five parts are the prefix
// and the rest must be collection / document pairs: "projects/p/databases/d/documents/rooms/a" has
// 7 parts, and 7 - 5 = 2 is even, so it passes; adding "/messages" makes 8 and fails, since that
// names a collection.
Value Serializer::decodeReference(const std::string& name) const {
  const QStringList parts = fromStd(name).split('/');
  // projects/{p}/databases/{d}/documents/{path...}
  if (parts.size() < 7 || parts[0] != QLatin1String("projects") || parts[2] != QLatin1String("databases") ||
      parts[4] != QLatin1String("documents") || (parts.size() - 5) % 2 != 0) {
    malformed(QStringLiteral("reference %1").arg(fromStd(name)));
  }
  // split() keeps empty parts, so a doubled or trailing slash can still give an acceptable count;
  // it is refused here.
  for (const QString& p : parts) {
    if (p.isEmpty())
      malformed(QStringLiteral("reference %1").arg(fromStd(name)));
  }
  // Parts 1 and 3 are the project and database ids, and mid(5) drops the prefix to leave the path
  // relative to the documents root.
  return Value::reference(DatabaseId{parts[1], parts[3]}, DocumentKey(ResourcePath(parts.mid(5))));
}

// Inverse of encodeValue, except that the kinds encoded as null come back as plain null. The
// switch has no default: an unset oneof breaks out of it and reaches the throw at the end.
Value Serializer::decodeValue(const v1::Value& proto) const {
  switch (proto.value_type_case()) {
    case v1::Value::kNullValue:
      return Value();
    case v1::Value::kBooleanValue:
      return Value(proto.boolean_value());
    case v1::Value::kIntegerValue:
      return Value(static_cast<long long>(proto.integer_value()));
    case v1::Value::kDoubleValue:
      return Value(proto.double_value());
    case v1::Value::kTimestampValue:
      return Value(decodeTimestamp(proto.timestamp_value()));
    case v1::Value::kStringValue:
      return Value(fromStd(proto.string_value()));
    case v1::Value::kBytesValue:
      return Value::bytes(QByteArray::fromStdString(proto.bytes_value()));
    case v1::Value::kReferenceValue:
      return decodeReference(proto.reference_value());
    case v1::Value::kGeoPointValue:
      // The GeoPoint constructor checks the range and throws. The handler rethrows as DataLoss and
      // does not return, so control cannot run on into the array case.
      try {
        return Value(GeoPoint(proto.geo_point_value().latitude(), proto.geo_point_value().longitude()));
      } catch (const FirestoreException&) {
        malformed(QStringLiteral("geo point out of range"));
      }
    case v1::Value::kArrayValue: {
      ArrayValue out;
      out.reserve(static_cast<size_t>(proto.array_value().values_size()));
      for (const auto& v : proto.array_value().values())
        out.push_back(decodeValue(v));
      return Value(std::move(out));
    }
    case v1::Value::kMapValue:
      return Value(decodeFields(proto.map_value().fields()));
    case v1::Value::VALUE_TYPE_NOT_SET:
      break;
  }
  malformed(QStringLiteral("value without a type"));
}

// Full resource name of a document, in the form decodeKey takes apart again.
QString Serializer::encodeKey(const DocumentKey& key) const {
  return database_.documentsRoot() + '/' + key.toString();
}

// Like encodeKey but for any path, including the empty one, which gives the root without a
// trailing slash. decodeQueryTarget compares a query's parent with exactly that form to recognise
// a top-level collection.
std::string Serializer::encodeResourcePath(const ResourcePath& path) const {
  QString s = database_.documentsRoot();
  if (!path.empty())
    s += '/' + path.toString();
  return toStd(s);
}

// Strips this database's root from a full name and refuses a name from another database. The
// remainder must have an even number of parts: "rooms/a" is a document, "rooms" or
// "rooms/a/messages" a collection.
DocumentKey Serializer::decodeKey(const std::string& name) const {
  // The slash belongs to the prefix: without it a name whose root merely begins with the same
  // text, such as ".../documentsX/rooms/a", would pass the test below.
  const QString root = database_.documentsRoot() + '/';
  const QString full = fromStd(name);
  if (!full.startsWith(root))
    malformed(QStringLiteral("document name %1 outside this database").arg(full));
  const QStringList parts = full.mid(root.size()).split('/');
  if (parts.isEmpty() || parts.size() % 2 != 0)
    malformed(QStringLiteral("document name %1").arg(full));
  // An even count alone would let "rooms/" through, which splits into "rooms" and an empty id.
  for (const QString& p : parts) {
    if (p.isEmpty())
      malformed(QStringLiteral("document name %1").arg(full));
  }
  return DocumentKey(ResourcePath(parts));
}

// Sets only the name and the fields. The update time is left unset because it is the server's to
// assign; decodeFoundDocument in turn insists on having one.
v1::Document Serializer::encodeDocument(const DocumentKey& key, const MapValue& data) const {
  v1::Document out;
  out.set_name(toStd(encodeKey(key)));
  encodeFields(data, out.mutable_fields());
  return out;
}

// The update time becomes the version of the document, so a document without one is refused
// instead of being given the default time.
Document Serializer::decodeFoundDocument(const v1::Document& proto) const {
  if (!proto.has_update_time())
    malformed(QStringLiteral("document without an update time"));
  return Document::found(decodeKey(proto.name()), decodeTimestamp(proto.update_time()),
                         decodeFields(proto.fields()));
}

Document Serializer::decodeBatchGetResponse(const v1::BatchGetDocumentsResponse& proto) const {
  if (proto.has_found())
    return decodeFoundDocument(proto.found());
  // The missing member is a plain string in the result oneof, so the case is compared directly.
  // There is no document to take an update time from; the version is the time at which the server
  // found it absent.
  if (proto.result_case() == v1::BatchGetDocumentsResponse::kMissing) {
    return Document::missing(decodeKey(proto.missing()), decodeTimestamp(proto.read_time()));
  }
  malformed(QStringLiteral("BatchGetDocuments answer without a result"));
}

// Builds one Write from three independent parts: the operation, the field transforms and the
// precondition. Set and Patch both use the update operation and differ only in whether a mask is
// present, which is also how decodeMutation tells them apart.
v1::Write Serializer::encodeMutation(const Mutation& m) const {
  v1::Write out;
  switch (m.type()) {
    case Mutation::Type::Set:
      *out.mutable_update() = encodeDocument(m.key(), m.value());
      break;
    case Mutation::Type::Patch: {
      *out.mutable_update() = encodeDocument(m.key(), m.value());
      // Always present, even empty (only transforms named): without a mask the server replaces the document.
      auto* mask = out.mutable_update_mask();
      for (const FieldPath& p : m.mask())
        mask->add_field_paths(toStd(p.canonicalString()));
      break;
    }
    case Mutation::Type::Delete:
      out.set_delete_(toStd(encodeKey(m.key())));
      break;
  }
  // Transforms travel in the same Write as the operation, and their order is kept: the server
  // returns its transform results in that order, and decodeWriteResult passes them on unchanged.
  for (const FieldTransform& t : m.transforms()) {
    auto* ft = out.add_update_transforms();
    ft->set_field_path(toStd(t.path.canonicalString()));
    switch (t.kind) {
      case FieldTransform::Kind::ServerTimestamp:
        ft->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
        break;
      case FieldTransform::Kind::Increment:
        *ft->mutable_increment() = encodeValue(t.operand);
        break;
      // The two array transforms take a bare ArrayValue, not a Value, so the operand is encoded as
      // usual and its array part copied out. The operand must be an array: for another type
      // array_value() yields an empty default and the elements would be lost.
      case FieldTransform::Kind::ArrayUnion:
        *ft->mutable_append_missing_elements() = encodeValue(t.operand).array_value();
        break;
      case FieldTransform::Kind::ArrayRemove:
        *ft->mutable_remove_all_from_array() = encodeValue(t.operand).array_value();
        break;
    }
  }
  // With neither kind set, current_document stays absent, which means the write is unconditional.
  const Precondition& p = m.precondition();
  if (p.kind == Precondition::Kind::Exists)
    out.mutable_current_document()->set_exists(p.exists);
  if (p.kind == Precondition::Kind::UpdateTime) {
    *out.mutable_current_document()->mutable_update_time() = encodeTimestamp(p.updateTime);
  }
  return out;
}

// Inverse of encodeMutation. Precondition and transforms are read first because the factories
// called in the last switch take them as arguments.
Mutation Serializer::decodeMutation(const v1::Write& proto) const {
  Precondition precondition;
  if (proto.has_current_document()) {
    if (proto.current_document().has_update_time()) {
      precondition = Precondition::updatedAt(decodeTimestamp(proto.current_document().update_time()));
    } else {
      precondition = Precondition::mustExist(proto.current_document().exists());
    }
  }
  std::vector<FieldTransform> transforms;
  for (const auto& ft : proto.update_transforms()) {
    FieldTransform t;
    t.path = FieldPath::fromServerFormat(fromStd(ft.field_path()));
    switch (ft.transform_type_case()) {
      case v1::DocumentTransform::FieldTransform::kSetToServerValue:
        t.kind = FieldTransform::Kind::ServerTimestamp;
        break;
      case v1::DocumentTransform::FieldTransform::kIncrement:
        t.kind = FieldTransform::Kind::Increment;
        t.operand = decodeValue(ft.increment());
        break;
      case v1::DocumentTransform::FieldTransform::kAppendMissingElements: {
        t.kind = FieldTransform::Kind::ArrayUnion;
        // decodeValue takes a Value, so the bare ArrayValue is wrapped in one; this undoes the
        // unwrapping done by encodeMutation.
        v1::Value v;
        *v.mutable_array_value() = ft.append_missing_elements();
        t.operand = decodeValue(v);
        break;
      }
      case v1::DocumentTransform::FieldTransform::kRemoveAllFromArray: {
        t.kind = FieldTransform::Kind::ArrayRemove;
        v1::Value v;
        *v.mutable_array_value() = ft.remove_all_from_array();
        t.operand = decodeValue(v);
        break;
      }
      // Covers an unset transform as well as kinds the client has no counterpart for. Skipping one
      // would silently change what the write does.
      default:
        malformed(QStringLiteral("unsupported field transform"));
    }
    transforms.push_back(std::move(t));
  }
  switch (proto.operation_case()) {
    case v1::Write::kUpdate: {
      const DocumentKey key = decodeKey(proto.update().name());
      MapValue value = decodeFields(proto.update().fields());
      // Presence of the mask decides, not its length: an empty mask is still a patch that names no
      // fields, while no mask at all means the whole document is replaced.
      if (!proto.has_update_mask()) {
        Mutation m = Mutation::set(key, std::move(value), std::move(transforms));
        // The set factory is called without a precondition, so one that was sent is added
        // afterwards.
        return precondition.kind == Precondition::Kind::None ? m : m.withPrecondition(precondition);
      }
      std::vector<FieldPath> mask;
      for (const auto& p : proto.update_mask().field_paths())
        mask.push_back(FieldPath::fromServerFormat(fromStd(p)));
      return Mutation::patch(key, std::move(value), std::move(mask), std::move(transforms), precondition);
    }
    case v1::Write::kDelete:
      return Mutation::remove(decodeKey(proto.delete_()), precondition);
    default:
      malformed(QStringLiteral("write without an operation"));
  }
}

// A result may come without an update time, for example for a delete; the commit time of the whole
// request then serves as the version.
MutationResult Serializer::decodeWriteResult(const v1::WriteResult& proto,
                                             const SnapshotVersion& commitTime) const {
  MutationResult out;
  out.version = proto.has_update_time() ? decodeTimestamp(proto.update_time()) : commitTime;
  for (const auto& v : proto.transform_results())
    out.transformResults.push_back(decodeValue(v));
  return out;
}

// Equality with null or NaN has operators of its own in the protocol and goes out as a unary
// filter with no operand; everything else becomes a field filter. Example: NotEqual with NaN gives
// eq = false and isNull() = false, hence IS_NOT_NAN. decodeFilter reverses both forms.
v1::StructuredQuery::Filter Serializer::encodeFilter(const core::FieldFilter& f) const {
  using FF = v1::StructuredQuery::FieldFilter;
  using UF = v1::StructuredQuery::UnaryFilter;
  v1::StructuredQuery::Filter out;
  const std::string field = toStd(f.field().canonicalString());
  if ((f.op() == core::FieldFilter::Op::Equal || f.op() == core::FieldFilter::Op::NotEqual) &&
      (f.value().isNull() || f.value().isNaN())) {
    auto* u = out.mutable_unary_filter();
    u->mutable_field()->set_field_path(field);
    const bool eq = f.op() == core::FieldFilter::Op::Equal;
    u->set_op(f.value().isNull() ? (eq ? UF::IS_NULL : UF::IS_NOT_NULL) : (eq ? UF::IS_NAN : UF::IS_NOT_NAN));
    return out;
  }
  auto* ff = out.mutable_field_filter();
  ff->mutable_field()->set_field_path(field);
  FF::Operator op = FF::OPERATOR_UNSPECIFIED;
  switch (f.op()) {
    case core::FieldFilter::Op::LessThan:
      op = FF::LESS_THAN;
      break;
    case core::FieldFilter::Op::LessThanOrEqual:
      op = FF::LESS_THAN_OR_EQUAL;
      break;
    case core::FieldFilter::Op::GreaterThan:
      op = FF::GREATER_THAN;
      break;
    case core::FieldFilter::Op::GreaterThanOrEqual:
      op = FF::GREATER_THAN_OR_EQUAL;
      break;
    case core::FieldFilter::Op::Equal:
      op = FF::EQUAL;
      break;
    case core::FieldFilter::Op::NotEqual:
      op = FF::NOT_EQUAL;
      break;
    case core::FieldFilter::Op::ArrayContains:
      op = FF::ARRAY_CONTAINS;
      break;
    case core::FieldFilter::Op::In:
      op = FF::IN;
      break;
    case core::FieldFilter::Op::ArrayContainsAny:
      op = FF::ARRAY_CONTAINS_ANY;
      break;
    case core::FieldFilter::Op::NotIn:
      op = FF::NOT_IN;
      break;
  }
  ff->set_op(op);
  *ff->mutable_value() = encodeValue(f.value());
  return out;
}

// Appends to out instead of returning a list, so that nested AND filters flatten into one: AND(a,
// AND(b, c)) adds a, b, c in that order, which has the same meaning. An OR cannot be expressed as
// such a list and throws. If a later filter throws, the earlier ones are already in out.
void Serializer::decodeFilter(const v1::StructuredQuery::Filter& proto,
                              std::vector<core::FieldFilter>& out) const {
  using FF = v1::StructuredQuery::FieldFilter;
  using UF = v1::StructuredQuery::UnaryFilter;
  switch (proto.filter_type_case()) {
    case v1::StructuredQuery::Filter::kCompositeFilter:
      if (proto.composite_filter().op() != v1::StructuredQuery::CompositeFilter::AND) {
        throw FirestoreException(Code::Unimplemented, QStringLiteral("OR filters are not supported"));
      }
      for (const auto& f : proto.composite_filter().filters())
        decodeFilter(f, out);
      return;
    case v1::StructuredQuery::Filter::kUnaryFilter: {
      const auto& u = proto.unary_filter();
      const FieldPath field = FieldPath::fromServerFormat(fromStd(u.field().field_path()));
      // Two flags recover the comparison from the unary operator. IS_NOT_NULL gives eq = false and
      // isNull = true, so NotEqual against null; IS_NAN gives eq = true and isNull = false, so
      // Equal against NaN.
      const bool eq = u.op() == UF::IS_NULL || u.op() == UF::IS_NAN;
      const bool isNull = u.op() == UF::IS_NULL || u.op() == UF::IS_NOT_NULL;
      out.emplace_back(field, eq ? core::FieldFilter::Op::Equal : core::FieldFilter::Op::NotEqual,
                       isNull ? Value() : Value(std::numeric_limits<double>::quiet_NaN()));
      return;
    }
    case v1::StructuredQuery::Filter::kFieldFilter: {
      const auto& f = proto.field_filter();
      const FieldPath field = FieldPath::fromServerFormat(fromStd(f.field().field_path()));
      core::FieldFilter::Op op;
      switch (f.op()) {
        case FF::LESS_THAN:
          op = core::FieldFilter::Op::LessThan;
          break;
        case FF::LESS_THAN_OR_EQUAL:
          op = core::FieldFilter::Op::LessThanOrEqual;
          break;
        case FF::GREATER_THAN:
          op = core::FieldFilter::Op::GreaterThan;
          break;
        case FF::GREATER_THAN_OR_EQUAL:
          op = core::FieldFilter::Op::GreaterThanOrEqual;
          break;
        case FF::EQUAL:
          op = core::FieldFilter::Op::Equal;
          break;
        case FF::NOT_EQUAL:
          op = core::FieldFilter::Op::NotEqual;
          break;
        case FF::ARRAY_CONTAINS:
          op = core::FieldFilter::Op::ArrayContains;
          break;
        case FF::IN:
          op = core::FieldFilter::Op::In;
          break;
        case FF::ARRAY_CONTAINS_ANY:
          op = core::FieldFilter::Op::ArrayContainsAny;
          break;
        case FF::NOT_IN:
          op = core::FieldFilter::Op::NotIn;
          break;
        default:
          throw FirestoreException(Code::InvalidArgument, QStringLiteral("filter without an operator"));
      }
      out.emplace_back(field, op, decodeValue(f.value()));
      return;
    }
    case v1::StructuredQuery::Filter::FILTER_TYPE_NOT_SET:
      return;
  }
}

// Splits the collection path into the parent document and the collection id: for rooms/a/messages
// the parent ends in "/rooms/a" and the id is "messages". The path must not be empty, since its
// last segment is read.
v1::Target::QueryTarget Serializer::encodeQueryTarget(const core::Query& query) const {
  v1::Target::QueryTarget out;
  const ResourcePath& path = query.path();
  out.set_parent(encodeResourcePath(path.parent()));
  auto* sq = out.mutable_structured_query();
  sq->add_from()->set_collection_id(toStd(path.last()));
  // A single filter is sent bare and several are wrapped in an AND. With no filters the where
  // clause stays unset, and decodeQueryTarget looks for its presence.
  if (query.filters().size() == 1) {
    *sq->mutable_where() = encodeFilter(query.filters()[0]);
  } else if (query.filters().size() > 1) {
    auto* c = sq->mutable_where()->mutable_composite_filter();
    c->set_op(v1::StructuredQuery::CompositeFilter::AND);
    for (const core::FieldFilter& f : query.filters())
      *c->add_filters() = encodeFilter(f);
  }
  // limitToLast runs as the reversed query from the front; the client orders the result itself.
  const bool flip = query.limit() && query.limitType() == core::Query::LimitType::Last;
  for (const core::OrderBy& o : query.orderBy()) {
    auto* order = sq->add_order_by();
    order->mutable_field()->set_field_path(toStd(o.field.canonicalString()));
    // The comparison works as an exclusive or: without flip the direction is kept, with flip
    // ascending and descending change places.
    order->set_direction((o.descending != flip) ? v1::StructuredQuery::DESCENDING
                                                : v1::StructuredQuery::ASCENDING);
  }
  // The protocol says whether a cursor lies just before or just after its position, not whether it
  // is inclusive. A start placed before the position includes it, while an end placed before it
  // excludes it, hence the negation for ends.
  auto cursor = [this](const core::Bound& b, bool isStart, v1::Cursor* c) {
    for (const Value& v : b.position)
      *c->add_values() = encodeValue(v);
    c->set_before(isStart ? b.inclusive : !b.inclusive);
  };
  // Reversing the order also swaps the two ends. Example: the last 2 results ordered ascending,
  // from 1 to 9 inclusive, are sent as descending, start at 9 with before = true, end at 1 with
  // before = false, limit 2.
  const auto& start = flip ? query.endAt() : query.startAt();
  const auto& end = flip ? query.startAt() : query.endAt();
  if (start)
    cursor(*start, true, sq->mutable_start_at());
  if (end)
    cursor(*end, false, sq->mutable_end_at());
  if (query.limit())
    sq->mutable_limit()->set_value(*query.limit());
  return out;
}

// Rebuilds a query from its wire form. A limitToLast query does not come back as one: the wire
// form holds only the reversed order and bounds, so it is read as an ordinary limit on the
// reversed query.
core::Query Serializer::decodeQueryTarget(const v1::Target::QueryTarget& proto) const {
  const std::string root = toStd(database_.documentsRoot());
  ResourcePath parent;
  if (proto.parent() != root) {
    // rfind with position 0 tests only the beginning of the string, so this is a prefix check. The
    // slash again keeps a longer name that starts with the root's text from matching.
    if (proto.parent().rfind(root + "/", 0) != 0)
      malformed(QStringLiteral("query parent outside this database"));
    parent = ResourcePath(fromStd(proto.parent().substr(root.size() + 1)).split('/'));
  }
  const auto& sq = proto.structured_query();
  // Queries over several collections, or over all descendants with the same collection id, have no
  // single path to put into core::Query.
  if (sq.from_size() != 1 || sq.from(0).all_descendants()) {
    throw FirestoreException(Code::Unimplemented,
                             QStringLiteral("only single collection queries are supported"));
  }
  core::Query q(parent.child(fromStd(sq.from(0).collection_id())));
  std::vector<core::FieldFilter> filters;
  if (sq.has_where())
    decodeFilter(sq.where(), filters);
  // Built member by member, bypassing the client-side checks: the server judges what it is sent.
  for (core::FieldFilter& f : filters)
    q = q.withFilter(std::move(f));
  for (const auto& o : sq.order_by()) {
    q = q.withOrderBy({FieldPath::fromServerFormat(fromStd(o.field().field_path())),
                       o.direction() == v1::StructuredQuery::DESCENDING});
  }
  auto bound = [this](const v1::Cursor& c, bool isStart) {
    core::Bound b;
    for (const auto& v : c.values())
      b.position.push_back(decodeValue(v));
    // Undoes the mapping made by the cursor helper of encodeQueryTarget: for an end, before =
    // false means inclusive.
    b.inclusive = isStart ? c.before() : !c.before();
    return b;
  };
  if (sq.has_start_at())
    q = q.withStartAt(bound(sq.start_at(), true));
  if (sq.has_end_at())
    q = q.withEndAt(bound(sq.end_at(), false));
  // The limit is a wrapper message, so an absent limit can be told from a limit of 0.
  if (sq.has_limit())
    q = q.withLimit(sq.limit().value(), core::Query::LimitType::First);
  return q;
}

// A query for one document is sent as a documents target holding its full name, any other as a
// structured query. The resume token is set only when there is one, letting the server continue
// from that point instead of sending the whole result again.
v1::Target Serializer::encodeTarget(const core::Query& query, TargetId id,
                                    const QByteArray& resumeToken) const {
  v1::Target out;
  out.set_target_id(id);
  if (query.isDocumentQuery()) {
    out.mutable_documents()->add_documents(toStd(encodeKey(DocumentKey(query.path()))));
  } else {
    *out.mutable_query() = encodeQueryTarget(query);
  }
  if (!resumeToken.isEmpty())
    out.set_resume_token(resumeToken.toStdString());
  return out;
}

// Returns only the query; the target id and resume token are not part of the result and have to be
// read from the message itself.
core::Query Serializer::decodeTarget(const v1::Target& proto) const {
  if (proto.has_documents()) {
    if (proto.documents().documents_size() != 1) {
      throw FirestoreException(Code::Unimplemented,
                               QStringLiteral("only single document targets are supported"));
    }
    return core::Query::atDocument(decodeKey(proto.documents().documents(0)));
  }
  return decodeQueryTarget(proto.query());
}

// Turns one listen message into one of three changes: a target change, a document change or an
// existence filter. Updates, deletes and removals of documents all become a DocumentWatchChange
// and differ in whether document is filled in and which target lists are set.
WatchChange Serializer::decodeWatchChange(const v1::ListenResponse& proto) const {
  auto ids = [](const auto& repeated) { return std::vector<TargetId>(repeated.begin(), repeated.end()); };
  switch (proto.response_type_case()) {
    case v1::ListenResponse::kTargetChange: {
      const auto& tc = proto.target_change();
      WatchTargetChange out;
      switch (tc.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
          out.state = WatchTargetChange::State::NoChange;
          break;
        case v1::TargetChange::ADD:
          out.state = WatchTargetChange::State::Added;
          break;
        case v1::TargetChange::REMOVE:
          out.state = WatchTargetChange::State::Removed;
          break;
        case v1::TargetChange::CURRENT:
          out.state = WatchTargetChange::State::Current;
          break;
        case v1::TargetChange::RESET:
          out.state = WatchTargetChange::State::Reset;
          break;
        // An unknown type is refused rather than taken for no change, because the state of the
        // targets would otherwise drift from the server's without notice.
        default:
          malformed(QStringLiteral("unknown target change type"));
      }
      out.targetIds = ids(tc.target_ids());
      out.resumeToken = QByteArray::fromStdString(tc.resume_token());
      if (tc.has_read_time())
        out.readTime = decodeTimestamp(tc.read_time());
      // The cause carries the server's error when it drops a target; without one out.cause keeps
      // its default.
      if (tc.has_cause())
        out.cause = Status(codeFromNumber(tc.cause().code()), fromStd(tc.cause().message()));
      return out;
    }
    case v1::ListenResponse::kDocumentChange: {
      const auto& dc = proto.document_change();
      DocumentWatchChange out;
      out.document = decodeFoundDocument(dc.document());
      out.key = out.document->key();
      out.updatedTargetIds = ids(dc.target_ids());
      out.removedTargetIds = ids(dc.removed_target_ids());
      return out;
    }
    case v1::ListenResponse::kDocumentDelete: {
      const auto& dd = proto.document_delete();
      // A delete states that the document no longer exists, so a missing document is recorded,
      // versioned by the read time or, if that is absent, by the default version. Only
      // removedTargetIds is filled, as a deleted document matches no target.
      DocumentWatchChange out;
      out.key = decodeKey(dd.document());
      out.document = Document::missing(
          out.key, dd.has_read_time() ? decodeTimestamp(dd.read_time()) : SnapshotVersion{});
      out.removedTargetIds = ids(dd.removed_target_ids());
      return out;
    }
    case v1::ListenResponse::kDocumentRemove: {
      const auto& dr = proto.document_remove();
      // A removal says only that the document left these targets, not that it was deleted.
      // document is therefore left unset: a missing document here would wrongly claim a deletion.
      DocumentWatchChange out;
      out.key = decodeKey(dr.document());
      out.removedTargetIds = ids(dr.removed_target_ids());
      return out;
    }
    case v1::ListenResponse::kFilter:
      return ExistenceFilterChange{proto.filter().target_id(), proto.filter().count()};
    case v1::ListenResponse::RESPONSE_TYPE_NOT_SET:
      break;
  }
  malformed(QStringLiteral("empty listen response"));
}

// Returns the version of a global snapshot, or a default version when the message does not mark
// one. The mark is a NO_CHANGE target change that names no targets and has a read time; with
// target ids listed, the read time concerns those targets alone and does not count.
SnapshotVersion Serializer::snapshotVersionOf(const v1::ListenResponse& proto) {
  if (!proto.has_target_change())
    return {};
  const auto& tc = proto.target_change();
  if (tc.target_change_type() != v1::TargetChange::NO_CHANGE || tc.target_ids_size() != 0 ||
      !tc.has_read_time()) {
    return {};
  }
  return decodeTimestamp(tc.read_time());
}

}  // namespace fb::firestore
