/*
 * Builds the marker values for field changes and turns user data into mutations or query values
 * for one database. The set, merge and update entry points walk the data through parseMap and
 * parse, which call each other for nested maps. Plain values are copied to the output, while
 * markers are taken out and leave a transform or a deleted path in lists the entry point owns. The
 * entry point then joins data, transforms and, for a patch, a field mask into one Mutation.
 * Nothing is kept between calls, and refused input throws before a Mutation exists.
 */
#include "platform/firebase/firestore/api/user_data.h"

#include "platform/firebase/firestore/util/status.h"

#include <algorithm>
#include <cmath>

namespace fb::firestore {

namespace FieldValue {
Value serverTimestamp() {
  return Value::sentinel({Sentinel::Kind::ServerTimestamp, nullptr, nullptr});
}
Value deleteField() {
  return Value::sentinel({Sentinel::Kind::Delete, nullptr, nullptr});
}
// The operand keeps the number type of the chosen overload: increment(1LL) carries an integer,
// increment(1.0) a double.
Value increment(long long by) {
  return Value::sentinel({Sentinel::Kind::Increment, std::make_shared<const Value>(Value(by)), nullptr});
}
Value increment(double by) {
  return Value::sentinel({Sentinel::Kind::Increment, std::make_shared<const Value>(Value(by)), nullptr});
}
// The elements are stored unchecked; parse validates them when the marker is used in a write.
Value arrayUnion(ArrayValue elements) {
  return Value::sentinel(
      {Sentinel::Kind::ArrayUnion, nullptr, std::make_shared<const ArrayValue>(std::move(elements))});
}
Value arrayRemove(ArrayValue elements) {
  return Value::sentinel(
      {Sentinel::Kind::ArrayRemove, nullptr, std::make_shared<const ArrayValue>(std::move(elements))});
}
}  // namespace FieldValue

namespace {
// A null path gives an empty suffix, so errors about query values and top-level keys name no
// field.
QString where(const FieldPath* path) {
  return path ? QStringLiteral(" (found in field %1)").arg(path->canonicalString()) : QString();
}
}  // namespace

// Entries for which parse returns false are left out of the result. For {a: 1, b:
// serverTimestamp()} the map returned is {a: 1} and transforms gains the path b.
MapValue UserDataParser::parseMap(const MapValue& map, const FieldPath* path, Context context,
                                  std::vector<FieldTransform>& transforms,
                                  std::vector<FieldPath>& deletes) const {
  MapValue out;
  for (const auto& [key, value] : map) {
    if (key.isEmpty())
      throwInvalidArgument(QStringLiteral("Field names may not be empty") + where(path));
    // The key becomes one path segment and is not split at dots, so a key "a.b" names a single
    // field here, unlike in dottedFields.
    const FieldPath child = path ? path->child(key) : FieldPath(QStringList{key});
    Value parsed;
    if (parse(value, &child, context, false, transforms, deletes, parsed))
      out.emplace(key, std::move(parsed));
  }
  return out;
}

// Sends each value to the output or, for a marker, to one of the two lists. When it returns false,
// out is left untouched and must not be stored.
bool UserDataParser::parse(const Value& value, const FieldPath* path, Context context, bool insideArray,
                           std::vector<FieldTransform>& transforms, std::vector<FieldPath>& deletes,
                           Value& out) const {
  switch (value.type()) {
    case Value::Type::Sentinel: {
      const Sentinel& s = value.toSentinel();
      if (insideArray)
        throwInvalidArgument(QStringLiteral("FieldValue markers cannot be used inside arrays") + where(path));
      // The path must be set from here on, because the delete and transform branches dereference
      // it.
      if (context == Context::Argument || !path) {
        throwInvalidArgument(QStringLiteral("FieldValue markers can only be used in set and update data"));
      }
      switch (s.kind) {
        case Sentinel::Kind::Delete:
          if (context == Context::Set) {
            throwInvalidArgument(QStringLiteral("FieldValue.delete() needs set with merge, or update") +
                                 where(path));
          }
          // The path is only recorded; the caller has to put it in the mask, where a field without
          // data means removal.
          deletes.push_back(*path);
          return false;
        case Sentinel::Kind::ServerTimestamp:
          transforms.push_back({*path, FieldTransform::Kind::ServerTimestamp, {}});
          return false;
        case Sentinel::Kind::Increment:
          transforms.push_back({*path, FieldTransform::Kind::Increment, *s.operand});
          return false;
        case Sentinel::Kind::ArrayUnion:
        case Sentinel::Kind::ArrayRemove: {
          ArrayValue elements;
          // These lists stay empty: a marker as an element throws because insideArray is true, and
          // one deeper in a map element throws because the context is Argument.
          std::vector<FieldTransform> none;
          std::vector<FieldPath> noDeletes;
          for (const Value& e : *s.elements) {
            Value parsed;
            parse(e, path, Context::Argument, true, none, noDeletes, parsed);
            elements.push_back(std::move(parsed));
          }
          transforms.push_back({*path,
                                s.kind == Sentinel::Kind::ArrayUnion ? FieldTransform::Kind::ArrayUnion
                                                                     : FieldTransform::Kind::ArrayRemove,
                                Value(std::move(elements))});
          return false;
        }
      }
      return false;
    }
    case Value::Type::ServerTimestamp:
      throwInvalidArgument(
          QStringLiteral("A pending server timestamp read from a snapshot cannot be written back") +
          where(path));
    case Value::Type::Array: {
      // Only direct nesting is refused. [[1]] throws, but [{a: [1]}] passes, because parseMap
      // starts the map's entries with insideArray false again.
      if (insideArray)
        throwInvalidArgument(QStringLiteral("Nested arrays are not supported") + where(path));
      ArrayValue elements;
      for (const Value& e : value.toArray()) {
        Value parsed;
        // Elements have no field path of their own, so errors name the array's field. The result
        // can be ignored, since false comes only from markers and those throw inside an array.
        parse(e, path, context, true, transforms, deletes, parsed);
        elements.push_back(std::move(parsed));
      }
      out = Value(std::move(elements));
      return true;
    }
    case Value::Type::Map:
      if (insideArray) {
        std::vector<FieldTransform> none;
        std::vector<FieldPath> noDeletes;
        for (const auto& [k, v] : value.toMap()) {
          if (v.type() == Value::Type::Sentinel) {
            throwInvalidArgument(QStringLiteral("FieldValue markers cannot be used inside arrays") +
                                 where(path));
          }
        }
        out = Value(parseMap(value.toMap(), path, context, none, noDeletes));
        return true;
      }
      out = Value(parseMap(value.toMap(), path, context, transforms, deletes));
      return true;
    case Value::Type::Reference: {
      const auto& ref = value.toReference();
      // An empty project id means the reference names no database. It is accepted and bound to
      // database_ below.
      if (!ref.database.projectId.isEmpty() && !(ref.database == database_)) {
        throwInvalidArgument(QStringLiteral("A reference to a document of database %1 cannot be stored in %2")
                                 .arg(ref.database.name(), database_.name()) +
                             where(path));
      }
      out = Value::reference(database_, ref.key);
      return true;
    }
    default:
      out = value;
      return true;
  }
}

// The deletes list stays empty here, because parse throws on a delete marker in the Set context.
Mutation UserDataParser::parseSet(const DocumentKey& key, const MapValue& data) const {
  std::vector<FieldTransform> transforms;
  std::vector<FieldPath> deletes;
  MapValue parsed = parseMap(data, nullptr, Context::Set, transforms, deletes);
  return Mutation::set(key, std::move(parsed), std::move(transforms));
}

// Builds a patch whose mask says which fields are touched. Without mergeFields, {a: 1, b:
// deleteField()} gives the mask a, b and the data {a: 1}, so a is written and b removed.
Mutation UserDataParser::parseMerge(const DocumentKey& key, const MapValue& data,
                                    const std::vector<FieldPath>& mergeFields) const {
  std::vector<FieldTransform> transforms;
  std::vector<FieldPath> deletes;
  MapValue parsed = parseMap(data, nullptr, Context::Merge, transforms, deletes);
  std::vector<FieldPath> mask;
  if (mergeFields.empty()) {
    mask = leafPaths(parsed);
    mask.insert(mask.end(), deletes.begin(), deletes.end());
  } else {
    for (const FieldPath& f : mergeFields) {
      // This looks in the raw data, not in parsed, because a field holding a marker is already
      // gone from parsed and would be reported as missing.
      const bool inData = fieldOf(data, f) != nullptr;
      if (!inData)
        throwInvalidArgument(
            QStringLiteral("Field %1 is in mergeFields but not in the data").arg(f.canonicalString()));
      mask.push_back(f);
    }
    // A transform survives only at or below a listed field: with mergeFields [a], one on a.t stays
    // and one on b.t is dropped.
    std::erase_if(transforms, [&](const FieldTransform& t) {
      return std::none_of(mergeFields.begin(), mergeFields.end(),
                          [&](const FieldPath& f) { return f.isPrefixOf(t.path); });
    });
    // A transformed field has no entry in the data, so leaving it in the mask would make it look
    // like a delete.
    std::erase_if(mask, [&](const FieldPath& f) {
      return std::any_of(transforms.begin(), transforms.end(),
                         [&](const FieldTransform& t) { return t.path == f; });
    });
  }
  return Mutation::patch(key, std::move(parsed), std::move(mask), std::move(transforms),
                         Precondition::none());
}

Mutation UserDataParser::parseUpdate(const DocumentKey& key,
                                     const std::vector<std::pair<FieldPath, Value>>& fields) const {
  if (fields.empty())
    throwInvalidArgument(QStringLiteral("update needs at least one field"));
  std::vector<FieldTransform> transforms;
  std::vector<FieldPath> deletes;
  MapValue data;
  std::vector<FieldPath> mask;
  for (const auto& [path, value] : fields) {
    // Overlap is refused in both directions, so a then a.b throws just like a.b then a; otherwise
    // the result would depend on the order of the pairs.
    for (const FieldPath& other : mask) {
      if (other.isPrefixOf(path) || path.isPrefixOf(other)) {
        throwInvalidArgument(QStringLiteral("Field %1 is given twice or inside another updated field")
                                 .arg(path.canonicalString()));
      }
    }
    Value parsed;
    // parse returns false for deletes and transforms alike. An unchanged transform count
    // afterwards tells that it was a delete.
    const size_t before = transforms.size();
    if (parse(value, &path, Context::Update, false, transforms, deletes, parsed)) {
      setFieldOf(data, path, std::move(parsed));
      // The mask gets the given path, not the leaves below it, so updating a with {x: 1} replaces
      // the whole map at a.
      mask.push_back(path);
    } else if (transforms.size() == before) {
      mask.push_back(path);  // a delete: in the mask, absent from the data
    }
  }
  // Unlike a merge, an update carries the precondition that the document exists.
  return Mutation::patch(key, std::move(data), std::move(mask), std::move(transforms),
                         Precondition::mustExist(true));
}

// Parses with a null path in the Argument context, so a marker at any depth throws and both lists
// stay empty.
Value UserDataParser::parseQueryValue(const Value& value, bool allowArrays) const {
  std::vector<FieldTransform> transforms;
  std::vector<FieldPath> deletes;
  Value out;
  if (value.type() == Value::Type::Array && allowArrays) {
    ArrayValue elements;
    for (const Value& e : value.toArray()) {
      Value parsed;
      // Passing insideArray as true refuses a list within the list.
      parse(e, nullptr, Context::Argument, true, transforms, deletes, parsed);
      elements.push_back(std::move(parsed));
    }
    return Value(std::move(elements));
  }
  parse(value, nullptr, Context::Argument, false, transforms, deletes, out);
  return out;
}

}  // namespace fb::firestore
