// Authentication against the local backend's Auth emulator: every sign-in method, action codes through the
// emulator's out-of-band codes, linking, re-authentication, deletion, and the session across a restart.

#include "platform/firebase/auth/id_token.h"
#include "tests/integration/firebase/fb_integration_support.h"

namespace larkspan::testing {
namespace {

using fb::auth::EmailAuthProvider;
using fb::auth::GoogleAuthProvider;

// Builds the payload of a custom token for `uid`, valid for one hour from now, and leaves it
// unsigned. Extra claims go under a nested "claims" object, so they cannot overwrite uid, aud or
// the times. After sign-in they show up as top-level claims of the ID token, as
// CustomTokenSignsInWithItsClaims checks with "invite".
QString customToken(const QString& uid, const QJsonObject& claims = {}) {
  QJsonObject payload{
      {"uid", uid},
      {"aud", "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit"},
      {"iat", QDateTime::currentSecsSinceEpoch()},
      {"exp", QDateTime::currentSecsSinceEpoch() + 3600}};
  if (!claims.isEmpty())
    payload.insert("claims", claims);
  return fb::auth::unsignedJwt(payload);
}

// An unsigned Google ID token, which the emulator accepts in place of a real Google sign-in.
QString googleIdToken(const QString& subject, const QString& email) {
  // The subject stands for the Google account: tests reuse one to present the same identity again
  // and pick a new one for a stranger.
  return fb::auth::unsignedJwt({{"iss", "https://accounts.google.com"},
                                {"sub", subject},
                                {"email", email},
                                {"email_verified", true},
                                {"name", "Test Person"}});
}

class FbAuthIntegration : public FbAuthTest {};

// The backend is wiped before each test, so the address is sure to be new here and isNewUser must
// be true.
TEST_F(FbAuthIntegration, SignUpSignInAndRefusals) {
  const auto created = run(auth->createUserWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
  EXPECT_TRUE(created.additionalUserInfo.isNewUser);
  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUser()->email, "ada@larkspan.test");
  EXPECT_FALSE(auth->currentUser()->emailVerified);
  // A fatal assertion, because the next line indexes the list and would read past its end if it
  // were empty.
  ASSERT_EQ(auth->currentUser()->providerData.size(), 1u);
  EXPECT_EQ(auth->currentUser()->providerData[0].providerId, "password");
  run(auth->signOut());

  const auto signedIn = run(auth->signInWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
  EXPECT_EQ(signedIn.user->uid, created.user->uid);
  run(auth->signOut());

  // Firebase answers a wrong password and an unknown address alike with invalid-credential when it
  // guards against email enumeration, and with separate codes otherwise, so this check and the
  // next accept either. "none" in the output means that the call did not fail.
  const std::optional<QString> wrong =
      codeOf(auth->signInWithEmailAndPassword("ada@larkspan.test", "wrong-horse"));
  EXPECT_TRUE(wrong == "invalid-credential" || wrong == "wrong-password")
      << wrong.value_or("none").toStdString();
  const std::optional<QString> nobody =
      codeOf(auth->signInWithEmailAndPassword("nobody@larkspan.test", "x-horse"));
  EXPECT_TRUE(nobody == "invalid-credential" || nobody == "user-not-found")
      << nobody.value_or("none").toStdString();
  EXPECT_EQ(codeOf(auth->createUserWithEmailAndPassword("ada@larkspan.test", "another-horse")),
            "email-already-in-use");
  // Three characters fall below Firebase's minimum of six. The address is unused, so the password
  // is the sole ground for refusal.
  EXPECT_EQ(codeOf(auth->createUserWithEmailAndPassword("bo@larkspan.test", "123")), "weak-password");
  EXPECT_EQ(codeOf(auth->createUserWithEmailAndPassword("not-an-address", "correct-horse")), "invalid-email");
  // The user signed out before the refused calls, and none of them may leave a session behind.
  EXPECT_FALSE(auth->currentUser());
}

TEST_F(FbAuthIntegration, VerifyingTheAddressThroughItsCodeShowsAfterReload) {
  run(auth->createUserWithEmailAndPassword("cy@larkspan.test", "correct-horse"));
  // A verification code is requested with the ID token of the signed-in account, whereas the
  // password reset below names just the address.
  sendOobCode({{"requestType", "VERIFY_EMAIL"}, {"idToken", run(auth->getIdToken())}});
  // The code is read back from the emulator, which takes the place of the user's mailbox.
  const QString code = oobCode("cy@larkspan.test", "VERIFY_EMAIL");
  ASSERT_FALSE(code.isEmpty());

  const fb::auth::ActionCodeInfo info = run(auth->checkActionCode(code));
  EXPECT_EQ(info.operation, fb::auth::ActionCodeOperation::verifyEmail);
  EXPECT_EQ(info.data.email, "cy@larkspan.test");
  // A code is bound to its operation: one made for VERIFY_EMAIL is refused as a reset code.
  // Neither this refusal nor the check above uses it up, since applying it next still succeeds.
  EXPECT_EQ(codeOf(auth->verifyPasswordResetCode(code)), "invalid-action-code");

  run(auth->applyActionCode(code));
  // Applying the code changes the account at the backend, while the client's user record stays as
  // it was until reload() fetches it again.
  EXPECT_FALSE(auth->currentUser()->emailVerified) << "the record here is the one from before";
  run(auth->reload());
  EXPECT_TRUE(auth->currentUser()->emailVerified);
  // Passing true forces a new token. One issued before the address was verified would still carry
  // the old email_verified claim.
  EXPECT_EQ(run(auth->getIdTokenResult(true)).claims.value("email_verified"), QJsonValue(true));
  // Codes work once, so the second application is refused.
  EXPECT_EQ(codeOf(auth->applyActionCode(code)), "invalid-action-code");
}

TEST_F(FbAuthIntegration, PasswordResetCodeSetsANewPassword) {
  run(auth->createUserWithEmailAndPassword("dee@larkspan.test", "correct-horse"));
  // The reset runs without a session: the code alone authorizes the new password.
  run(auth->signOut());
  sendOobCode({{"requestType", "PASSWORD_RESET"}, {"email", "dee@larkspan.test"}});
  const QString code = oobCode("dee@larkspan.test", "PASSWORD_RESET");
  ASSERT_FALSE(code.isEmpty());

  // Looking at the code twice, here and on the next line, must not consume it;
  // confirmPasswordReset does, as the last check shows.
  EXPECT_EQ(run(auth->checkActionCode(code)).operation, fb::auth::ActionCodeOperation::passwordReset);
  EXPECT_EQ(run(auth->verifyPasswordResetCode(code)), "dee@larkspan.test");
  run(auth->confirmPasswordReset(code, "battery-staple"));
  // Some error is enough here. codeOf returns an empty optional, which counts as false, when the
  // call succeeds, so this fails if the old password still works.
  EXPECT_TRUE(codeOf(auth->signInWithEmailAndPassword("dee@larkspan.test", "correct-horse")));
  run(auth->signInWithEmailAndPassword("dee@larkspan.test", "battery-staple"));
  EXPECT_EQ(codeOf(auth->confirmPasswordReset(code, "another-staple")), "invalid-action-code");
}

TEST_F(FbAuthIntegration, CustomTokenSignsInWithItsClaims) {
  const auto credential = run(auth->signInWithCustomToken(customToken("invitee-1", {{"invite", "i-1"}})));
  EXPECT_EQ(credential.user->uid, "invitee-1");
  // The uid comes straight from the token, and a custom token links no provider, so the list stays
  // empty.
  EXPECT_TRUE(credential.user->providerData.empty());
  const fb::auth::IdTokenResult token = run(auth->getIdTokenResult());
  EXPECT_EQ(token.claims.value("invite").toString(), "i-1");
  EXPECT_EQ(token.signInProvider, "custom");
  // The custom token went out with the Identity Toolkit address as its audience; the ID token that
  // comes back is a different token, issued for the project.
  EXPECT_EQ(token.claims.value("aud").toString(), backend.projectId());
  EXPECT_EQ(codeOf(auth->signInWithCustomToken("not-a-token")), "invalid-custom-token");
}

TEST_F(FbAuthIntegration, GoogleIdTokenSignsInThroughSignInWithIdp) {
  const auto credential = GoogleAuthProvider::credential(googleIdToken("google-sub-1", "eve@gmail.test"));
  // The first sign-in with an unknown Google identity creates the account. The same credential is
  // used again below and must find that account instead of making a second one.
  const auto first = run(auth->signInWithCredential(credential));
  EXPECT_TRUE(first.additionalUserInfo.isNewUser);
  EXPECT_EQ(first.additionalUserInfo.providerId, "google.com");
  ASSERT_EQ(first.user->providerData.size(), 1u);
  EXPECT_EQ(first.user->providerData[0].providerId, "google.com");
  EXPECT_EQ(first.user->email, "eve@gmail.test");
  run(auth->signOut());
  const auto again = run(auth->signInWithCredential(credential));
  EXPECT_FALSE(again.additionalUserInfo.isNewUser);
  EXPECT_EQ(again.user->uid, first.user->uid);
}

TEST_F(FbAuthIntegration, LinkingAndReauthentication) {
  // This second account exists so that re-authentication can later be tried with a correct
  // password that belongs to someone else.
  run(auth->createUserWithEmailAndPassword("other@larkspan.test", "other-horse"));
  run(auth->signOut());
  run(auth->signInWithCustomToken(customToken("invitee-2")));

  // The custom-token account starts with no providers, so these two links take the list from zero
  // to two, in the order checked below: password first, then Google.
  run(auth->linkWithCredential(EmailAuthProvider::credential("fay@larkspan.test", "correct-horse")));
  const auto linked = run(auth->linkWithCredential(
      GoogleAuthProvider::credential(googleIdToken("google-sub-2", "fay@larkspan.test"))));
  ASSERT_EQ(linked.user->providerData.size(), 2u);
  EXPECT_EQ(linked.user->providerData[0].providerId, "password");
  EXPECT_EQ(linked.user->providerData[1].providerId, "google.com");
  EXPECT_EQ(auth->currentUser()->email, "fay@larkspan.test");
  // An account holds one password provider at most, so a second is refused even with an address
  // nobody uses.
  EXPECT_EQ(codeOf(auth->linkWithCredential(EmailAuthProvider::credential("fay2@larkspan.test", "x-horse"))),
            "provider-already-linked");

  // Kept for comparison: re-authentication has to give the session a new token while the uid stays
  // the same.
  const QString before = run(auth->getIdToken());
  run(auth->reauthenticateWithCredential(
      EmailAuthProvider::credential("fay@larkspan.test", "correct-horse")));
  EXPECT_NE(run(auth->getIdToken()), before);
  EXPECT_EQ(auth->currentUid(), "invitee-2");
  // These credentials are valid but for another account. The call must report the mismatch and not
  // switch the session to that user.
  EXPECT_EQ(codeOf(auth->reauthenticateWithCredential(
                EmailAuthProvider::credential("other@larkspan.test", "other-horse"))),
            "user-mismatch");
  const std::optional<QString> wrong = codeOf(
      auth->reauthenticateWithCredential(EmailAuthProvider::credential("fay@larkspan.test", "wrong-horse")));
  EXPECT_TRUE(wrong == "invalid-credential" || wrong == "wrong-password")
      << wrong.value_or("none").toStdString();
  // Neither the mismatch nor the wrong password may end or change the current session.
  EXPECT_EQ(auth->currentUid(), "invitee-2");
  // Signing in with an unknown Google identity would create an account, as the Google test shows.
  // Two accounts exist at this point, other@ and invitee-2, and the count must be unchanged after
  // the refusal.
  const int accounts = accountCount();
  EXPECT_EQ(codeOf(auth->reauthenticateWithCredential(
                GoogleAuthProvider::credential(googleIdToken("google-sub-stranger", "stranger@gmail.test")))),
            "user-mismatch");
  EXPECT_EQ(accountCount(), accounts) << "re-authenticating creates no account for a strange Google identity";

  // That Google identity now belongs to this account; another account cannot take it.
  run(auth->signOut());
  // A fresh account without a Google provider, so the refusal can only be about who owns the
  // identity and not provider-already-linked.
  run(auth->signInWithCustomToken(customToken("invitee-3")));
  EXPECT_EQ(codeOf(auth->linkWithCredential(
                GoogleAuthProvider::credential(googleIdToken("google-sub-2", "fay@larkspan.test")))),
            "credential-already-in-use");
}

TEST_F(FbAuthIntegration, DeletedAccountIsGoneAndSignedOut) {
  const auto created = run(auth->createUserWithEmailAndPassword("gil@larkspan.test", "correct-horse"));
  run(auth->deleteUser());
  EXPECT_FALSE(auth->currentUser());
  EXPECT_TRUE(codeOf(auth->signInWithEmailAndPassword("gil@larkspan.test", "correct-horse")));
  const auto again = run(auth->createUserWithEmailAndPassword("gil@larkspan.test", "correct-horse"));
  // The same address gets a different uid, which shows that the old account was removed and not
  // revived.
  EXPECT_NE(again.user->uid, created.user->uid);
}

TEST_F(FbAuthIntegration, SessionSurvivesARestartOfTheClient) {
  const auto created = run(auth->createUserWithEmailAndPassword("hal@larkspan.test", "correct-horse"));
  // The first client is destroyed before the second is made, so the session can only come back
  // through the key storage both of them use.
  auth.reset();

  auto restarted = makeAuth();
  run(restarted->restoreSession());
  ASSERT_TRUE(restarted->currentUser());
  EXPECT_EQ(restarted->currentUid(), created.user->uid);
  // A forced refresh goes to the backend, so it shows that the restored session can still obtain
  // tokens and is more than a remembered user.
  const QString refreshed = run(restarted->getIdToken(true));
  EXPECT_EQ(fb::auth::decodeIdToken(refreshed).claims.value("sub").toString(), created.user->uid);
  run(restarted->reload());
  EXPECT_EQ(restarted->currentUser()->email, "hal@larkspan.test");

  run(restarted->signOut());
  restarted.reset();
  // A third client on the same storage shows that signing out also removed the saved session, not
  // just the one in memory.
  auto afterSignOut = makeAuth();
  run(afterSignOut->restoreSession());
  EXPECT_FALSE(afterSignOut->currentUser());
}

TEST_F(FbAuthIntegration, DisabledAccountEndsTheSessionAtTheNextRefresh) {
  const auto created = run(auth->createUserWithEmailAndPassword("ivy@larkspan.test", "correct-horse"));
  // The account is disabled behind the client's back; the client learns of it when the forced
  // refresh below is refused, and then drops the user.
  disableAccount(created.user->uid);
  EXPECT_EQ(codeOf(auth->getIdToken(true)), "user-disabled");
  EXPECT_FALSE(auth->currentUser());
  auth.reset();
  auto restarted = makeAuth();
  run(restarted->restoreSession());
  EXPECT_FALSE(restarted->currentUser()) << "the ended session was erased";
}

}  // namespace
}  // namespace larkspan::testing
