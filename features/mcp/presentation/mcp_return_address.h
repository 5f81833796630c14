#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace larkspan {

// Whether an AI service's return address may be opened: https, or http to a loopback host only. Any other
// scheme (file:, a registered protocol handler) would launch something on this computer and hand it the code.
bool isSafeReturnAddress(const QUrl& address);

// The answer handed to the AI service: its redirect address with "state" set and, when allowed, "code"; when
// declined, "error" and "error_description". A parameter already there is replaced in place (a repeated name
// keeps its last value), new ones follow; the fragment is kept. None when the address is unusable or unsafe.
std::optional<QUrl> mcpReturnAddress(const QString& redirectUri, const QString& state,
                                     const std::optional<QString>& code);

}  // namespace larkspan
