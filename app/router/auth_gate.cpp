/*
 * Decides which page a user may see and where to send them otherwise. The provider condenses the
 * sign-in, membership and profile values into one status; the redirect function then sorts the
 * requested path into a kind and picks a target from kind and status together. The wanted location
 * travels in the "from" query item from one gate page to the next, is checked again at each hop,
 * and is opened once the status is ready. No result means the navigation stays where it is.
 */
#include "app/router/auth_gate.h"

#include "app/router/app_routes.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"

#include <algorithm>
#include <array>

namespace larkspan {

namespace {

// The invite link pattern cut before its parameter: "/invite/".
const QString& invitePrefix() {
  // The colon of "/invite/:token" is at index 8, so the first 8 characters are kept. The trailing
  // slash keeps a path such as "/invites" from matching.
  static const QString prefix = kInviteLinkPath.left(kInviteLinkPath.indexOf(u':'));
  return prefix;
}

// Never a place to return to: the gate and joining pages, and the one-shot e-mail action page.
bool isUnsafeReturnPath(const QString& path) {
  // Compared as whole paths. The account deletion page is left out on purpose, because the
  // redirect resumes it from "from".
  static const std::array<QString, 8> paths = {kLaunchPath,      kSignInPath,     kForgotPasswordPath,
                                               kVerifyEmailPath, kOnboardingPath, kJoinPath,
                                               kNotMemberPath,   kAuthActionPath};
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

// Apart from the invite prefix these are exact comparisons, so a longer path such as "/sign-in/x"
// falls through to app.
AuthGateLocation AuthGateLocation::of(const QString& path) {
  if (path == kLaunchPath)
    return launch;
  if (path == kSignInPath || path == kForgotPasswordPath)
    return auth;
  if (path == kVerifyEmailPath)
    return verify;
  if (path == kOnboardingPath)
    return onboarding;
  if (path == kJoinPath)
    return join;
  if (path == kNotMemberPath)
    return notMember;
  if (path == kDeleteAccountPath)
    return deletion;
  if (path == kInvitePastePath || path == kAuthActionPath || path.startsWith(invitePrefix()))
    return open;
  return app;
}

std::optional<QString> safeReturnLocation(const std::optional<QString>& location) {
  if (!location)
    return std::nullopt;
  const QString& text = *location;
  // Only a path within the app may pass. "//host" would be read as a host name, and some URL
  // readers treat a backslash like a slash.
  if (!text.startsWith(u'/') || text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1String("/\\")))
    return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || !url.scheme().isEmpty() || !url.authority().isEmpty())
    return std::nullopt;
  // Decoded, so that an encoded spelling of a gate page ("/sign%2Din") is refused too: the router decodes
  // path segments before matching.
  if (isUnsafeReturnPath(url.path(QUrl::FullyDecoded)) || isUnsafeReturnPath(url.path(QUrl::FullyEncoded)))
    return std::nullopt;
  // The text is returned as it came, with its query and encoding, not as a rebuilt URL.
  return text;
}

QString locationWithFrom(const QString& path, const std::optional<QString>& from) {
  const std::optional<QString> safe = safeReturnLocation(from);
  // "/circles" is where a ready user lands without "from" anyway, so carrying it would add
  // nothing. The comparison covers the whole text, so "/circles?x=1" is still carried.
  if (!safe || *safe == kRootPath || *safe == kCirclesPath)
    return path;
  return router::locationWithQuery(path, {{QStringLiteral("from"), *safe}});
}

// The checks run in a fixed order: sign-in, membership, verification, profile. The first one that
// fails decides, so an unverified user without a membership gets notMember, not needsVerification.
AuthGateStatus deriveAuthGateStatus(const AuthStateValue& authState, const MembershipValue& membership,
                                    const ProfileValue& profile) {
  // An error wins even if a value is also present.
  if (authState.hasError() || !authState.hasValue())
    return AuthGateStatus::unknown;
  const std::optional<AuthUser>& user = *authState.value();
  if (!user)
    return AuthGateStatus::signedOut;
  // Tested before membership, so an invite placeholder reaches joining without waiting for a
  // record.
  if (user->isInvitePlaceholder())
    return AuthGateStatus::joining;

  if (membership.hasError() || !membership.hasValue())
    return AuthGateStatus::unknown;
  const std::optional<Membership>& record = *membership.value();
  // After a change of account the record can still belong to the previous user; it must not decide
  // for the new one.
  if (record && record->uid != user->uid)
    return AuthGateStatus::unknown;
  // An empty record counts as a real "no" only once loading has finished. Otherwise a member would
  // be sent to the not-a-member page during startup.
  if (!record && membership.isLoading())
    return AuthGateStatus::unknown;
  if (!record)
    return AuthGateStatus::notMember;
  if (!user->countsAsVerified())
    return AuthGateStatus::needsVerification;

  if (profile.hasError() || !profile.hasValue())
    return AuthGateStatus::unknown;
  const std::optional<Profile>& own = *profile.value();
  if (own && own->uid != user->uid)
    return AuthGateStatus::unknown;
  if (!own && profile.isLoading())
    return AuthGateStatus::unknown;
  // Trimmed, so a name of blanks only still leads to needsProfile, as does a missing profile.
  if (own && !own->displayName.trimmed().isEmpty())
    return AuthGateStatus::ready;
  return AuthGateStatus::needsProfile;
}

std::optional<QString> authGateRedirect(const router::Location& location, AuthGateStatus status) {
  const AuthGateLocation kind = AuthGateLocation::of(location.path());
  if (kind == AuthGateLocation::open)
    return std::nullopt;

  const bool gatePage = kind.isGatePage();
  const bool joiningPage = kind.isJoiningPage();
  const bool deletionPage = kind == AuthGateLocation::deletion;

  // A gate page passes on the "from" it was given, any other page carries itself, and a joining
  // page carries nothing. Without the first case, a second hop would replace the wanted page with
  // the gate page.
  std::optional<QString> carried;
  if (gatePage)
    carried = location.queryValue(QStringLiteral("from"));
  else if (!joiningPage)
    carried = location.text();

  // Set when a gate page carries the deletion page as "from". Parsing first lets the path match
  // even if a query follows it.
  std::optional<QString> resumedDeletion;
  if (gatePage) {
    if (const std::optional<QString> safe = safeReturnLocation(carried)) {
      const std::optional<router::Location> parsed = router::Location::parse(*safe);
      if (parsed && AuthGateLocation::of(parsed->path()) == AuthGateLocation::deletion)
        resumedDeletion = safe;
    }
  }

  const auto carrying = [&](const QString& path) -> std::optional<QString> {
    return locationWithFrom(path, carried);
  };

  switch (status) {
    case AuthGateStatus::unknown:
      // Staying put here avoids a redirect from the launch page to itself.
      if (gatePage || joiningPage)
        return std::nullopt;
      return carrying(kLaunchPath);

    case AuthGateStatus::signedOut:
      // Both sign-in and forgot-password are of kind auth, so a signed-out user can move between
      // them.
      if (gatePage)
        return kind == AuthGateLocation::auth ? std::nullopt : carrying(kSignInPath);
      if (joiningPage)
        return kSignInPath;
      return carrying(kSignInPath);

    case AuthGateStatus::joining:
      if (kind == AuthGateLocation::join)
        return std::nullopt;
      return kJoinPath;

    case AuthGateStatus::notMember:
      if (kind == AuthGateLocation::notMember || deletionPage)
        return std::nullopt;
      return kNotMemberPath;

    case AuthGateStatus::needsVerification:
      if (gatePage) {
        // Deletion needs neither a verified address nor a profile, so the user goes straight back
        // to it and not to the verification page.
        if (resumedDeletion)
          return resumedDeletion;
        return kind == AuthGateLocation::verify ? std::nullopt : carrying(kVerifyEmailPath);
      }
      if (joiningPage)
        return kVerifyEmailPath;
      if (deletionPage)
        return std::nullopt;
      return carrying(kVerifyEmailPath);

    case AuthGateStatus::needsProfile:
      if (gatePage) {
        if (resumedDeletion)
          return resumedDeletion;
        return kind == AuthGateLocation::onboarding ? std::nullopt : carrying(kOnboardingPath);
      }
      if (joiningPage)
        return kOnboardingPath;
      if (deletionPage)
        return std::nullopt;
      return carrying(kOnboardingPath);

    case AuthGateStatus::ready:
      // For example, "/feed" opened while signed out leads to sign-in with "from" set to "/feed";
      // once the status is ready, this branch returns "/feed". A missing or refused "from" gives
      // "/circles".
      if (gatePage) {
        if (const std::optional<QString> safe = safeReturnLocation(carried))
          return safe;
        return kCirclesPath;
      }
      if (joiningPage)
        return kCirclesPath;
      return std::nullopt;
  }
  return std::nullopt;
}

// Reduces the URL to path and query, dropping scheme, host and fragment. The encoded forms are
// used so that an escaped slash does not turn into a separator. An empty path becomes "/", and
// "feed" becomes "/feed".
std::optional<QString> authGateRedirect(const QUrl& location, AuthGateStatus status) {
  QString text = location.path(QUrl::FullyEncoded);
  if (text.isEmpty())
    text = kRootPath;
  if (location.hasQuery())
    text += u'?' + location.query(QUrl::FullyEncoded);
  if (!text.startsWith(u'/'))
    text.prepend(u'/');
  return authGateRedirect(*router::Location::parse(text), status);
}

const state::Provider<AuthGateStatus> authGateStatusProvider{
    QStringLiteral("authGateStatusProvider"), [](state::Ref ref) {
      const AuthGateStatus derived =
          deriveAuthGateStatus(ref.watch(authStateProvider), ref.watch(currentMembershipProvider),
                               ref.watch(currentProfileProvider));
      // Watched before the branch, so a change of the hold recomputes the status. A hold replaces
      // any derived status except signedOut, so signing out takes effect even while one is set.
      const std::optional<AuthGateStatus> held = ref.watch(authGateHoldProvider);
      if (held && derived != AuthGateStatus::signedOut)
        return *held;
      return derived;
    }};

}  // namespace larkspan
