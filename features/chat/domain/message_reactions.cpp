/*
 * Maps each reaction kind to its emoji and its accessible name through two parallel switches, and
 * defines the provider of a message's reactions, which so far emits one empty value.
 */
#include "features/chat/domain/message_reactions.h"

namespace larkspan {

QString ReactionGlyph::glyph(ReactionKind kind) {
  switch (kind) {
    case ReactionKind::heart:
      // The trailing U+FE0F asks for the colour emoji form; without it the heart may be drawn as a
      // plain text symbol.
      return QStringLiteral("\u2764\uFE0F");
    case ReactionKind::laugh:
      return QString::fromUcs4(U"\U0001F602");
    case ReactionKind::yes:
      return QString::fromUcs4(U"\U0001F44D");
    case ReactionKind::celebrate:
      return QString::fromUcs4(U"\U0001F389");
    case ReactionKind::sad:
      return QString::fromUcs4(U"\U0001F622");
    case ReactionKind::surprised:
      return QString::fromUcs4(U"\U0001F62E");
  }
  // Reached only by a value outside the six enumerators; the result is then a null string.
  return {};
}

QString ReactionGlyph::label(ReactionKind kind) {
  switch (kind) {
    case ReactionKind::heart:
      return QStringLiteral("Love");
    case ReactionKind::laugh:
      return QStringLiteral("Funny");
    case ReactionKind::yes:
      return QStringLiteral("Yes");
    case ReactionKind::celebrate:
      return QStringLiteral("Celebrate");
    case ReactionKind::sad:
      return QStringLiteral("Sad");
    case ReactionKind::surprised:
      return QStringLiteral("Surprised");
  }
  return {};
}

// Both ids are ignored, so any key gives the same empty Reactions and starts no query.
const state::StreamProviderFamily<std::pair<QString, QString>, Reactions> messageReactionsProvider{
    "messageReactionsProvider",
    [](state::Ref, std::pair<QString, QString>) { return state::Stream<Reactions>::just(Reactions{}); },
    {.autoDispose = true}};

}  // namespace larkspan
