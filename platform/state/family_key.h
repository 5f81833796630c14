/*
 * Turns a family key into a hash and a readable text, choosing the method at compile time from the
 * key's type. Optionals, pairs and tuples are taken apart and their parts go back through the same
 * function, so nested keys work too. Keys that compare equal must also hash alike, or a lookup
 * would miss the existing member.
 */
#pragma once

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace state {

// How family keys are hashed and named. Built in: QString, integers and enums, QDateTime, std::optional,
// std::pair and std::tuple of those; other types use qHash / std::hash and QDebug when they provide them.
// Keys are compared with ==.

template <class K>
std::size_t keyHash(const K& key);
template <class K>
QString keyText(const K& key);

namespace detail {

template <class T>
struct IsTupleLike : std::false_type {};
template <class... Ts>
struct IsTupleLike<std::tuple<Ts...>> : std::true_type {};
template <class A, class B>
struct IsTupleLike<std::pair<A, B>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline std::size_t combineHash(std::size_t seed, std::size_t value) {
  // Shifting the seed makes order count, so (1, 2) and (2, 1) normally hash differently.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace detail

template <class K>
std::size_t keyHash(const K& key) {
  if constexpr (detail::IsOptional<K>::value) {
    // Seed 1 sets a present value apart from an empty one: a content hash of 0 gives
    // 0x9e3779b97f4a7c54 with a 64-bit size_t, not 0.
    return key ? detail::combineHash(1, keyHash(*key)) : 0;
  } else if constexpr (detail::IsTupleLike<K>::value) {
    return std::apply(
        [](const auto&... parts) {
          std::size_t seed = 0;
          ((seed = detail::combineHash(seed, keyHash(parts))), ...);
          return seed;
        },
        key);
  } else if constexpr (requires { qHash(key, std::size_t{0}); }) {
    // Tried before std::hash, so a type that offers both uses qHash.
    return static_cast<std::size_t>(qHash(key, std::size_t{0}));
  } else {
    return std::hash<K>{}(key);
  }
}

template <class K>
QString keyText(const K& key) {
  if constexpr (std::is_same_v<K, QString>) {
    return key;
  } else if constexpr (std::is_same_v<K, bool>) {
    // bool is an integral type too, so it has to be tested before that branch.
    return key ? QStringLiteral("true") : QStringLiteral("false");
  } else if constexpr (std::is_integral_v<K>) {
    return QString::number(key);
  } else if constexpr (std::is_enum_v<K>) {
    return QString::number(static_cast<std::underlying_type_t<K>>(key));
  } else if constexpr (std::is_same_v<K, QDateTime>) {
    return key.toString(Qt::ISODateWithMs);
  } else if constexpr (detail::IsOptional<K>::value) {
    return key ? keyText(*key) : QStringLiteral("none");
  } else if constexpr (detail::IsTupleLike<K>::value) {
    QStringList parts;
    // A pair of 7 and true reads "7, true".
    std::apply([&](const auto&... part) { (parts.append(keyText(part)), ...); }, key);
    return parts.join(QStringLiteral(", "));
  } else if constexpr (requires(QDebug debug) { debug << key; }) {
    QString text;
    QDebug(&text).noquote().nospace() << key;
    return text;
  } else {
    // Different keys can share this text, so it suits names, not identity.
    return QStringLiteral("?");
  }
}

}  // namespace state
