#pragma once

#include <QString>

namespace larkspan {

enum class CallKind { voice, video };

// "voice" or "video": the "kind" query of the call route.
inline QString callKindName(CallKind kind) {
  return kind == CallKind::video ? QStringLiteral("video") : QStringLiteral("voice");
}

}  // namespace larkspan
