#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// The message for a circle name the client refuses to send, or none. In this order: empty once trimmed
// ("Give this circle a name."), more than 80 code points once trimmed ("Use 80 characters or fewer."), a
// control character (U+0000-U+001F, U+007F-U+009F) anywhere in the name as typed ("Use a name without line
// breaks or control characters."). The trimmed name is what is sent.
std::optional<QString> circleNameError(const QString& name);

// The name of a new direct circle: both trimmed names joined by " & ", cut to 80 code points and trimmed.
QString directCircleName(const QString& myName, const QString& partnerName);

// A member's connections circle, "people_" and the uid; its posts reach all of the member's connections.
QString connectionsCircleOf(const QString& uid);
bool isConnectionsCircle(const QString& circleId);

// Leading and trailing Unicode white space (and U+FEFF) removed.
QString trimCircleName(const QString& name);

}  // namespace larkspan
