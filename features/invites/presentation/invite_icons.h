#pragma once

#include <QIcon>

namespace larkspan {

// The glyphs of the invitation pages' status tiles, drawn as single-colour outlines.
enum class InviteIcon { personOff, check, linkOff, personOutline, errorOutline };

QIcon inviteIcon(InviteIcon icon);

}  // namespace larkspan
