/*
 * Covers the gate that decides which page a user may see, from its inputs to its redirects. Three
 * async values (auth, membership, profile) are reduced to one status; the status and the requested
 * location then give a redirect or none, with the wanted location carried along in a "from" query.
 * The free functions are tested with tables of hand-made values. The provider tests run the
 * derivation in a container fed by GateSources, and add the hold, which pins a status while the
 * sources go on changing.
 */
#include "app/router/auth_gate.h"

#include "tests/unit/app_router/gate_sources.h"

#include "platform/state/provider_container.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace larkspan {
namespace {

using testing::GateSources;
using testing::member;
using testing::membershipOf;
using testing::profileOf;
using S = AuthGateStatus;

state::AsyncError failure() {
  return state::AsyncError(std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("source"));
}

// The outer AsyncValue says whether the source has answered, the inner optional whether there is
// anything: data(x) is a known value, none() a known absence, and neither is the same as loading.
template <class T>
state::AsyncValue<std::optional<T>> data(T value) {
  return state::AsyncValue<std::optional<T>>::data(std::optional<T>(std::move(value)));
}
template <class T>
state::AsyncValue<std::optional<T>> none() {
  return state::AsyncValue<std::optional<T>>::data(std::nullopt);
}
// A value that is being fetched again after a dependency changed: the old value stays readable
// while the state counts as loading.
template <class T>
state::AsyncValue<std::optional<T>> reloading(T value) {
  return data(std::move(value)).reloading(state::LoadingReason::DependencyChanged);
}
// Reloading with a known absence as the old value; the gate treats this differently from a settled
// absence.
template <class T>
state::AsyncValue<std::optional<T>> reloadingNone() {
  return none<T>().reloading(state::LoadingReason::DependencyChanged);
}

struct DeriveCase {
  const char* what;
  AuthStateValue auth;
  MembershipValue membership;
  ProfileValue profile;
  AuthGateStatus expected;
};

// The rules run in a fixed order: auth, placeholder, membership, verification, profile. An earlier
// rule hides the later inputs, so a placeholder is joining even with a membership and profile, and
// an unverified user needs verification while the profile is still loading.
TEST(DeriveAuthGateStatusTest, TheFirstRuleThatAppliesGivesTheStatus) {
  const AuthUser ann = member();
  const AuthUser unverified = member(QStringLiteral("u1"), false);
  // The google user keeps emailVerified false but signs in through Google, which counts as
  // verified; the placeholder below is a user with no provider at all.
  AuthUser google = unverified.withProviders({AuthProviderKind::google});
  const AuthUser placeholder = ann.withProviders({});
  const auto loadingAuth = AuthStateValue::loading();
  const auto loadingMembership = MembershipValue::loading();
  const auto loadingProfile = ProfileValue::loading();

  // A reloading source counts with its old value, but a failed one gives unknown even when it
  // still carries one. Reloading from an absence is unknown too, not notMember or needsProfile:
  // the record may be about to arrive, and a member would otherwise be sent to "/not-a-member" for
  // a moment. A record with another uid belongs to a different user and also gives unknown.
  const DeriveCase cases[] = {
      {"auth loading", loadingAuth, data(membershipOf()), data(profileOf()), S::unknown},
      {"auth failed", AuthStateValue::failure(failure(), std::optional<std::optional<AuthUser>>(ann)),
       data(membershipOf()), data(profileOf()), S::unknown},
      {"no user", none<AuthUser>(), loadingMembership, loadingProfile, S::signedOut},
      {"auth reloading keeps its user", reloading(ann), data(membershipOf()), data(profileOf()), S::ready},
      {"placeholder even with membership and profile", data(placeholder), data(membershipOf()),
       data(profileOf()), S::joining},
      {"placeholder, membership loading", data(placeholder), loadingMembership, loadingProfile, S::joining},
      {"membership loading", data(ann), loadingMembership, data(profileOf()), S::unknown},
      {"membership failed", data(ann),
       MembershipValue::failure(failure(), std::optional<std::optional<Membership>>(membershipOf())),
       data(profileOf()), S::unknown},
      {"membership of another uid", data(ann), data(membershipOf(QStringLiteral("u2"))), data(profileOf()),
       S::unknown},
      {"membership reloading with its old value", data(ann), reloading(membershipOf()), data(profileOf()),
       S::ready},
      {"membership reloading from none", data(ann), reloadingNone<Membership>(), data(profileOf()),
       S::unknown},
      {"no membership", data(ann), none<Membership>(), data(profileOf()), S::notMember},
      {"unverified, profile still loading", data(unverified), data(membershipOf()), loadingProfile,
       S::needsVerification},
      {"Google sign-in counts as verified", data(google), data(membershipOf()), data(profileOf()), S::ready},
      {"profile loading", data(ann), data(membershipOf()), loadingProfile, S::unknown},
      {"profile failed", data(ann), data(membershipOf()), ProfileValue::failure(failure()), S::unknown},
      {"profile of another uid", data(ann), data(membershipOf()), data(profileOf(QStringLiteral("u2"))),
       S::unknown},
      {"profile reloading from none", data(ann), data(membershipOf()), reloadingNone<Profile>(), S::unknown},
      {"no profile", data(ann), data(membershipOf()), none<Profile>(), S::needsProfile},
      {"blank display name", data(ann), data(membershipOf()),
       data(profileOf(QStringLiteral("u1"), QStringLiteral("   "))), S::needsProfile},
      {"named profile", data(ann), data(membershipOf()), data(profileOf()), S::ready},
  };
  for (const DeriveCase& c : cases)
    EXPECT_EQ(deriveAuthGateStatus(c.auth, c.membership, c.profile), c.expected) << c.what;
}

// Matching is on the exact path: a capital letter or a trailing slash makes it an ordinary app
// page. "/invite/abc" shares the class of "/invite", yet "/invites" does not, so the prefix has to
// end at a slash.
TEST(AuthGateLocationTest, ClassifiesPathsExactly) {
  const std::pair<const char*, AuthGateLocation> cases[] = {
      {"/launch", AuthGateLocation::launch},
      {"/sign-in", AuthGateLocation::auth},
      {"/forgot-password", AuthGateLocation::auth},
      {"/verify-email", AuthGateLocation::verify},
      {"/onboarding", AuthGateLocation::onboarding},
      {"/join", AuthGateLocation::join},
      {"/not-a-member", AuthGateLocation::notMember},
      {"/settings/delete-account", AuthGateLocation::deletion},
      {"/invite", AuthGateLocation::open},
      {"/invite/abc", AuthGateLocation::open},
      {"/auth/action", AuthGateLocation::open},
      {"/Sign-in", AuthGateLocation::app},
      {"/sign-in/", AuthGateLocation::app},
      {"/invites", AuthGateLocation::app},
      {"/circles", AuthGateLocation::app},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(AuthGateLocation::of(QString::fromUtf8(path)).kind(), expected.kind()) << path;
}

// A return location comes from a query, so it may hold any text. Refused are texts that could lead
// to another host ("//host", a scheme, a backslash after the slash) and the gate's own pages,
// which would send the user round in circles; "/sign%2Din" decodes to one of them.
TEST(SafeReturnLocationTest, RefusesAnythingButALocalAppLocation) {
  const std::optional<QString> refused[] = {
      std::nullopt,
      QStringLiteral(""),
      QStringLiteral("circles"),
      QStringLiteral("https://evil.example/circles"),
      QStringLiteral("//evil.example/circles"),
      QStringLiteral("/\\evil.example"),
      QStringLiteral("/launch"),
      QStringLiteral("/sign-in"),
      QStringLiteral("/sign-in?from=/settings"),
      QStringLiteral("/forgot-password"),
      QStringLiteral("/verify-email"),
      QStringLiteral("/onboarding"),
      QStringLiteral("/join"),
      QStringLiteral("/not-a-member"),
      QStringLiteral("/auth/action?mode=resetPassword"),
      QStringLiteral("/sign%2Din"),  // an encoded spelling of a gate page
      QStringLiteral("/a b"),        // not a URI reference
  };
  for (const std::optional<QString>& text : refused)
    EXPECT_EQ(safeReturnLocation(text), std::nullopt)
        << text.value_or(QStringLiteral("<none>")).toStdString();

  for (const QString& text : {QStringLiteral("/"), QStringLiteral("/settings"),
                              QStringLiteral("/circles/x/chat"), QStringLiteral("/mcp/connect?request=r1"),
                              QStringLiteral("/settings/delete-account"), QStringLiteral("/invite/abc")}) {
    // An accepted location comes back unchanged, query included.
    EXPECT_EQ(safeReturnLocation(text), text) << text.toStdString();
  }
}

// "/circles" is left out because a ready user with no "from" lands there anyway.
TEST(LocationWithFromTest, CarriesOnlyAReturnWorthCarrying) {
  const QString signIn = QStringLiteral("/sign-in");
  EXPECT_EQ(locationWithFrom(signIn, std::nullopt), signIn);
  EXPECT_EQ(locationWithFrom(signIn, QStringLiteral("/")), signIn);
  EXPECT_EQ(locationWithFrom(signIn, QStringLiteral("/circles")), signIn);
  EXPECT_EQ(locationWithFrom(signIn, QStringLiteral("//evil.example")), signIn);
  EXPECT_EQ(locationWithFrom(signIn, QStringLiteral("/circles/x/chat")),
            QStringLiteral("/sign-in?from=%2Fcircles%2Fx%2Fchat"));
  // The location's own "%" is encoded again, so "a%20b" becomes "a%2520b" and one decoding gives
  // back exactly what went in.
  EXPECT_EQ(locationWithFrom(signIn, QStringLiteral("/mcp/connect?request=r1&x=a%20b")),
            QStringLiteral("/sign-in?from=%2Fmcp%2Fconnect%3Frequest%3Dr1%26x%3Da%2520b"));
}

struct RedirectCase {
  AuthGateStatus status;
  const char* location;
  std::optional<const char*> expected;  // none: stays
};

constexpr std::nullopt_t stay = std::nullopt;

TEST(AuthGateRedirectTest, FollowsTheTableForEveryStatusAndClass) {
  // An app page is carried: a signed-out visit to "/circles/x/chat" goes to
  // "/sign-in?from=%2Fcircles%2Fx%2Fchat". A gate page passes on the "from" it already has instead
  // of itself, so "/launch?from=%2Fsettings" becomes "/sign-in?from=%2Fsettings". Joining and
  // notMember drop it. Once ready, the user leaves a gate page for its "from" if
  // safeReturnLocation would accept it, otherwise for "/circles". Account deletion is reachable
  // before verification and before a profile exists, so a "from" naming it is followed at once in
  // those two states.
  const RedirectCase cases[] = {
      // Open pages are always shown.
      {S::unknown, "/invite", stay},
      {S::signedOut, "/auth/action?mode=verifyEmail", stay},
      {S::joining, "/invite/abc", stay},
      {S::ready, "/invite/abc", stay},

      {S::unknown, "/", "/launch"},
      {S::unknown, "/circles", "/launch"},
      {S::unknown, "/launch", stay},
      {S::unknown, "/sign-in?from=%2Fsettings", stay},
      {S::unknown, "/join", stay},
      {S::unknown, "/not-a-member", stay},
      {S::unknown, "/mcp/connect?request=r1", "/launch?from=%2Fmcp%2Fconnect%3Frequest%3Dr1"},
      {S::unknown, "/settings/delete-account", "/launch?from=%2Fsettings%2Fdelete-account"},

      {S::signedOut, "/circles/x/chat", "/sign-in?from=%2Fcircles%2Fx%2Fchat"},
      {S::signedOut, "/sign-in", stay},
      {S::signedOut, "/forgot-password?from=%2Fsettings", stay},
      {S::signedOut, "/launch?from=%2Fsettings", "/sign-in?from=%2Fsettings"},
      {S::signedOut, "/launch?from=%2F%2Fevil.example", "/sign-in"},
      {S::signedOut, "/verify-email", "/sign-in"},
      {S::signedOut, "/onboarding?from=%2Fpeople", "/sign-in?from=%2Fpeople"},
      {S::signedOut, "/join", "/sign-in"},
      {S::signedOut, "/not-a-member", "/sign-in"},
      {S::signedOut, "/settings/delete-account", "/sign-in?from=%2Fsettings%2Fdelete-account"},
      {S::signedOut, "/nowhere?x=1", "/sign-in?from=%2Fnowhere%3Fx%3D1"},

      {S::joining, "/launch", "/join"},
      {S::joining, "/sign-in?from=%2Fsettings", "/join"},
      {S::joining, "/join", stay},
      {S::joining, "/not-a-member", "/join"},
      {S::joining, "/settings/delete-account", "/join"},
      {S::joining, "/circles", "/join"},

      {S::notMember, "/verify-email", "/not-a-member"},
      {S::notMember, "/join", "/not-a-member"},
      {S::notMember, "/not-a-member", stay},
      {S::notMember, "/settings/delete-account", stay},
      {S::notMember, "/circles", "/not-a-member"},

      {S::needsVerification, "/verify-email", stay},
      {S::needsVerification, "/verify-email?from=%2Fsettings", stay},
      {S::needsVerification, "/sign-in?from=%2Fsettings", "/verify-email?from=%2Fsettings"},
      {S::needsVerification, "/sign-in?from=%2Fsettings%2Fdelete-account", "/settings/delete-account"},
      {S::needsVerification, "/onboarding?from=%2Fsettings%2Fdelete-account%3Fstep%3D2",
       "/settings/delete-account?step=2"},
      {S::needsVerification, "/join", "/verify-email"},
      {S::needsVerification, "/settings/delete-account", stay},
      {S::needsVerification, "/circles/x/chat", "/verify-email?from=%2Fcircles%2Fx%2Fchat"},

      {S::needsProfile, "/onboarding", stay},
      {S::needsProfile, "/verify-email?from=%2Fpeople", "/onboarding?from=%2Fpeople"},
      {S::needsProfile, "/launch?from=%2Fsettings%2Fdelete-account", "/settings/delete-account"},
      {S::needsProfile, "/not-a-member", "/onboarding"},
      {S::needsProfile, "/settings/delete-account", stay},
      {S::needsProfile, "/feed", "/onboarding?from=%2Ffeed"},

      {S::ready, "/sign-in?from=%2Fcircles%2Fx%2Fchat", "/circles/x/chat"},
      {S::ready, "/sign-in?from=%2Fsettings", "/settings"},
      {S::ready, "/sign-in?from=%2F%2Fother", "/circles"},
      {S::ready, "/sign-in?from=%2Fsign-in", "/circles"},
      {S::ready, "/launch", "/circles"},
      {S::ready, "/onboarding?from=https%3A%2F%2Fevil.example", "/circles"},
      {S::ready, "/join", "/circles"},
      {S::ready, "/not-a-member", "/circles"},
      {S::ready, "/settings/delete-account", stay},
      {S::ready, "/circles/x/chat", stay},
      {S::ready, "/nowhere", stay},
  };
  for (const RedirectCase& c : cases) {
    const QString location = QString::fromUtf8(c.location);
    const std::optional<QString> expected =
        c.expected ? std::optional(QString::fromUtf8(*c.expected)) : std::nullopt;
    const auto parsed = router::Location::parse(location);
    ASSERT_TRUE(parsed) << c.location;
    EXPECT_EQ(authGateRedirect(*parsed, c.status), expected)
        << authGateStatusName(c.status).toStdString() << " at " << c.location;
    // The QUrl overload must agree with the Location one on each row, so callers may use either.
    EXPECT_EQ(authGateRedirect(QUrl(location), c.status), expected)
        << "as a URI: " << authGateStatusName(c.status).toStdString() << " at " << c.location;
  }
}

// Through the gate and back: the carried location survives every gate page and is where the member lands.
TEST(AuthGateRedirectTest, TheCarriedLocationSurvivesTheGatePages) {
  std::optional<QString> at = QStringLiteral("/circles/x/chat?tab=1");
  // The order of a first sign-in: the location goes through "/launch", "/sign-in", "/verify-email"
  // and "/onboarding", with "from=%2Fcircles%2Fx%2Fchat%3Ftab%3D1" handed from page to page rather
  // than nested.
  const AuthGateStatus steps[] = {S::unknown, S::signedOut, S::needsVerification, S::needsProfile, S::ready};
  for (AuthGateStatus status : steps) {
    // No redirect means the user stays, so the old location is kept for the next step.
    if (const auto next = authGateRedirect(*router::Location::parse(*at), status))
      at = next;
  }
  EXPECT_EQ(at, QStringLiteral("/circles/x/chat?tab=1"));
}

class AuthGateStatusProviderTest : public ::testing::Test {
 protected:
  GateSources sources;
  state::ProviderContainer container{nullptr, sources.overrides()};

  // Flushes first so that source changes still pending in the container are worked in before the
  // read.
  AuthGateStatus status() {
    container.flush();
    return container.read(authGateStatusProvider);
  }
  std::shared_ptr<AuthGateHold> hold() { return container.notifier(authGateHoldProvider); }
};

TEST_F(AuthGateStatusProviderTest, FollowsTheSources) {
  // None of the sources has been set yet, so they are loading, and loading auth gives unknown.
  EXPECT_EQ(status(), S::unknown);
  sources.become(S::signedOut);
  EXPECT_EQ(status(), S::signedOut);
  sources.become(S::needsVerification);
  EXPECT_EQ(status(), S::needsVerification);
  sources.become(S::ready);
  EXPECT_EQ(status(), S::ready);
}

TEST_F(AuthGateStatusProviderTest, AHoldKeepsItsStatusButNeverHidesASignOut) {
  sources.become(S::ready);
  // The call returns the status actually held, which for a second caller may not be the one it
  // asked for.
  EXPECT_EQ(hold()->hold(S::joining), S::joining);
  EXPECT_EQ(status(), S::joining);
  // A second hold changes nothing and reports the first.
  EXPECT_EQ(hold()->hold(S::ready), S::joining);
  sources.become(S::needsProfile);
  EXPECT_EQ(status(), S::joining);

  // Signing out shows through the hold but does not end it: once a user is back, the held status
  // returns, and it takes release() to show what the sources say.
  sources.become(S::signedOut);
  EXPECT_EQ(status(), S::signedOut);
  sources.become(S::ready);
  EXPECT_EQ(status(), S::joining);

  hold()->release();
  EXPECT_EQ(status(), S::ready);
}

TEST(AuthGateHoldTest, ReleaseAfterTheProviderIsGoneDoesNothing) {
  // Declared outside the block so that the notifier outlives its container, as it can for a caller
  // that kept the pointer.
  std::shared_ptr<AuthGateHold> held;
  {
    GateSources sources;
    state::ProviderContainer container{nullptr, sources.overrides()};
    held = container.notifier(authGateHoldProvider);
    held->hold(S::needsVerification);
  }
  // If the notifier were still live, release() would be expected to change things and the check
  // below would prove nothing.
  ASSERT_FALSE(held->isLive());
  held->release();
  EXPECT_EQ(held->state(), S::needsVerification);
}

}  // namespace
}  // namespace larkspan
