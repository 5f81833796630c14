#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// The locations the auth pages link to, handed in by the route table, which spells them.
struct AuthRoutes {
  QString signIn;
  QString forgotPassword;
  QString invitePaste;
  QString deleteAccount;
  // A path carrying a return location as its "from" query (nothing for none or the default page).
  std::function<QString(const QString& path, const std::optional<QString>& from)> withFrom;

  QString signInWithFrom(const std::optional<QString>& from) const {
    return withFrom ? withFrom(signIn, from) : signIn;
  }
  QString forgotPasswordWithFrom(const std::optional<QString>& from) const {
    return withFrom ? withFrom(forgotPassword, from) : forgotPassword;
  }
};

}  // namespace larkspan
