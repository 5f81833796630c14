#pragma once

#include <QString>

#include <functional>

namespace larkspan {

// The locations the invitation screens go to, handed in by the route table, which spells them.
struct InviteRoutes {
  QString signIn;
  QString invitePaste;
  QString circles;
  QString notMember;
  QString deleteAccount;
  std::function<QString(const QString& token)> inviteLink;
};

}  // namespace larkspan
