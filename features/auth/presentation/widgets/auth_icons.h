#pragma once

#include <QIcon>

namespace larkspan {

// The line icons of the auth pages' tiles.
enum class AuthIcon { mailOutline, checkMark, brokenLink, errorOutline };

// The icon `size` square, white (tile painters tint it).
QIcon authIcon(AuthIcon icon, int size);

}  // namespace larkspan
