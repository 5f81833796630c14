#pragma once

#include "platform/state/family.h"
#include "platform/state/stream_provider.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace larkspan {

// The six reactions, in the order of every reaction row and picker.
enum class ReactionKind { heart, laugh, yes, celebrate, sad, surprised };

inline constexpr ReactionKind kReactionKinds[] = {ReactionKind::heart, ReactionKind::laugh,
                                                  ReactionKind::yes,   ReactionKind::celebrate,
                                                  ReactionKind::sad,   ReactionKind::surprised};

struct ReactionGlyph {
  static QString glyph(ReactionKind kind);  // the emoji
  static QString label(ReactionKind kind);  // its accessible name
};

// The reactions of one message: counts in the order the documents first name their kinds, and the member's
// own kind. The empty value also stands for a message that may not be read.
struct Reactions {
  QList<std::pair<ReactionKind, int>> counts;
  std::optional<ReactionKind> mine;

  friend bool operator==(const Reactions&, const Reactions&) = default;
};

// Auto-dispose, by (circle id, message id): the live reactions of one chat message. Until reaction
// documents are read, one empty value.
extern const state::StreamProviderFamily<std::pair<QString, QString>, Reactions> messageReactionsProvider;

}  // namespace larkspan
