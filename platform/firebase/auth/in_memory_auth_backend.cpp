/*
 * Plays the authentication service from maps of accounts, ID tokens, refresh tokens and action
 * codes. An operation first awaits enter(), which counts the call, holds it or makes it fail as
 * the test asked, and only then checks its input and changes the maps. Successful sign-ins and
 * links end in signedIn(), which issues and records both tokens. An ID token handed back later is
 * found by its exact string, and its recorded entry, not its claims, decides whether it is still
 * valid. One serial number feeds uids, tokens and action codes.
 */
#include "platform/firebase/auth/in_memory_auth_backend.h"

#include "platform/firebase/auth/id_token.h"

#include <qcoro/qcorosignal.h>
#include <QJsonArray>

namespace fb::auth {

namespace {

// Goes through the same mapping as a real server message, so tests see client codes such as
// "email-already-in-use".
AuthException serverError(const char* message) {
  return AuthException::fromServerMessage(QLatin1String(message));
}

// An account without an address matches nothing, not even an empty string.
bool sameEmail(const std::optional<QString>& a, const QString& b) {
  return a && a->compare(b, Qt::CaseInsensitive) == 0;
}

// Exactly one "@" with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c" do not.
bool plausibleEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  return at > 0 && at < email.size() - 1 && email.indexOf(QLatin1Char('@'), at + 1) < 0;
}

// Turns the decoding error into nullopt so that the caller can answer with the server error that
// fits its own operation.
std::optional<QJsonObject> jwtPayload(const QString& token) {
  try {
    return decodeIdToken(token).claims;
  } catch (const AuthException&) {
    return std::nullopt;
  }
}

}  // namespace

// A null clock means the system clock. A clock passed in is kept by pointer and has to outlive
// this object.
InMemoryAuthBackend::InMemoryAuthBackend(const base::Clock* clock, QString projectId)
    : clock_(clock ? clock : &base::systemClock()), projectId_(std::move(projectId)) {}

// Whole seconds, the unit of the JWT time claims and of the recorded expiry times.
qint64 InMemoryAuthBackend::now() const {
  return clock_->now().toSecsSinceEpoch();
}

// Serial 7 gives "uid000007". Tokens and codes draw on the same serial, so consecutive accounts
// need not have consecutive uids.
QString InMemoryAuthBackend::newUid() {
  return QStringLiteral("uid%1").arg(++serial_, 6, 10, QLatin1Char('0'));
}

// --- controls ---

QString InMemoryAuthBackend::addPasswordAccount(const QString& email, const QString& password,
                                                bool emailVerified, std::optional<QString> displayName) {
  // Neither the address, the password length nor a duplicate e-mail is checked here; signUp does
  // that before it calls.
  Account account;
  account.record.uid = newUid();
  account.record.email = email.toLower();
  account.record.emailVerified = emailVerified;
  account.record.displayName = displayName;
  account.record.providerData.push_back(UserInfo{EmailAuthProvider::kProviderId, email.toLower(),
                                                 email.toLower(), displayName, std::nullopt, std::nullopt});
  account.record.metadata.creationTime = clock_->now();
  account.password = password;
  // Taken before the move below, which leaves account without its contents.
  const QString uid = account.record.uid;
  accounts_.emplace(uid, std::move(account));
  return uid;
}

// Hands out a copy, so a record fetched earlier does not show later changes.
std::optional<User> InMemoryAuthBackend::account(const QString& uid) const {
  auto it = accounts_.find(uid);
  if (it == accounts_.end())
    return std::nullopt;
  return it->second.record;
}

// An empty result means that no account has the address; callers test for that before using the
// uid as a key.
QString InMemoryAuthBackend::uidForEmail(const QString& email) const {
  for (const auto& [uid, account] : accounts_) {
    if (sameEmail(account.record.email, email))
      return uid;
  }
  return {};
}

void InMemoryAuthBackend::setEmailVerified(const QString& uid, bool verified) {
  // at() throws std::out_of_range for an unknown uid, so a mistyped uid in a test shows up at
  // once.
  accounts_.at(uid).record.emailVerified = verified;
}

void InMemoryAuthBackend::setDisplayName(const QString& uid, std::optional<QString> displayName) {
  accounts_.at(uid).record.displayName = std::move(displayName);
}

void InMemoryAuthBackend::setDisabled(const QString& uid, bool disabled) {
  // Also hits tokens already issued, because accountOfIdToken and refresh look at this flag on
  // use.
  accounts_.at(uid).disabled = disabled;
}

void InMemoryAuthBackend::removeAccount(const QString& uid) {
  // The account's tokens stay recorded and from now on lead to "USER_NOT_FOUND". An unknown uid is
  // ignored.
  accounts_.erase(uid);
}

void InMemoryAuthBackend::setCustomClaims(const QString& uid, const QJsonObject& claims) {
  // Replaces the earlier claims as a whole. Tokens already issued keep their old payload; the next
  // one issued carries the new claims.
  accounts_.at(uid).customClaims = claims;
}

// Marks the refresh tokens that exist now. ID tokens go on working until they expire, and a new
// sign-in gets a fresh, unrevoked refresh token.
void InMemoryAuthBackend::revokeRefreshTokens(const QString& uid) {
  for (auto& [token, entry] : refreshTokens_) {
    if (entry.uid == uid)
      entry.revoked = true;
  }
}

void InMemoryAuthBackend::setTokenClaimOverrides(const QString& uid, const QJsonObject& overrides) {
  // Changes only what the token says about itself: overriding "exp" does not move the expiry that
  // accountOfIdToken checks.
  accounts_.at(uid).tokenOverrides = overrides;
}

// Writes the fields signInWithCustomToken reads: "uid", and "claims" only when there are some.
QString InMemoryAuthBackend::customToken(const QString& uid, const QJsonObject& claims) {
  QJsonObject payload{{"uid", uid},
                      {"aud", QStringLiteral("https://identitytoolkit.googleapis.com/"
                                             "google.identity.identitytoolkit.v1.IdentityToolkit")}};
  if (!claims.isEmpty())
    payload.insert(QStringLiteral("claims"), claims);
  return unsignedJwt(payload);
}

QString InMemoryAuthBackend::googleIdToken(const QString& subject, const QString& email, bool emailVerified,
                                           std::optional<QString> displayName) {
  QJsonObject payload{{"iss", QStringLiteral("https://accounts.google.com")},
                      {"sub", subject},
                      {"email", email},
                      {"email_verified", emailVerified}};
  if (displayName)
    payload.insert(QStringLiteral("name"), *displayName);
  return unsignedJwt(payload);
}

QString InMemoryAuthBackend::createOobCode(const QString& requestType, const QString& email,
                                           std::optional<QString> newEmail) {
  const QString code = QStringLiteral("oob-%1").arg(++serial_);
  oobCodes_[code] = OobCode{requestType, email.toLower(), std::move(newEmail), false};
  return code;
}

// The code stays in the map, so using it reports an expired code and not an unknown one.
void InMemoryAuthBackend::expireOobCode(const QString& code) {
  oobCodes_.at(code).expired = true;
}

// Queues count copies, used up one per call; a count of zero or less queues nothing.
void InMemoryAuthBackend::failNext(AuthOperation op, AuthException error, int count) {
  for (int i = 0; i < count; ++i)
    controls_[op].next.push_back(error);
}

void InMemoryAuthBackend::setFailure(AuthOperation op, std::optional<AuthException> error) {
  // Stays in force until it is replaced; nullopt lifts it.
  controls_[op].always = std::move(error);
}

void InMemoryAuthBackend::hold(AuthOperation op) {
  controls_[op].held = true;
}

void InMemoryAuthBackend::release(AuthOperation op) {
  // Cleared before the signal: a waiter resumed while held is still true would go straight back to
  // waiting.
  controls_[op].held = false;
  emit released(op);
}

int InMemoryAuthBackend::waiting(AuthOperation op) const {
  // Uses find() because operator[] would insert an entry and cannot be called on a const map.
  auto it = controls_.find(op);
  return it == controls_.end() ? 0 : it->second.waiting;
}

// Includes calls that are still held and calls that failed.
int InMemoryAuthBackend::calls(AuthOperation op) const {
  auto it = controls_.find(op);
  return it == controls_.end() ? 0 : it->second.calls;
}

// Every operation starts here: counted, held while the test holds it, then failed if the test asked for it.
QCoro::Task<void> InMemoryAuthBackend::enter(AuthOperation op) {
  OperationControl& control = controls_[op];
  ++control.calls;
  // A loop, since released is emitted for whichever operation was let go: releasing lookup also
  // wakes a held refresh, which must then wait again.
  while (controls_[op].held) {
    ++controls_[op].waiting;
    co_await qCoro(this, &InMemoryAuthBackend::released);
    --controls_[op].waiting;
  }
  OperationControl& after = controls_[op];
  // Queued errors come before the standing one, and both before offline. After failNext with count
  // 2 and setFailure, two calls throw the queued error and the third throws the standing one.
  if (!after.next.empty()) {
    // Copied first, because erase destroys the element that front() refers to.
    AuthException error = after.next.front();
    after.next.erase(after.next.begin());
    throw error;
  }
  if (after.always)
    throw *after.always;
  if (offline_) {
    throw AuthException(QStringLiteral("network-request-failed"),
                        QStringLiteral("The authentication service cannot be reached."));
  }
}

// --- tokens ---

QString InMemoryAuthBackend::issueIdToken(const QString& uid, qint64 authTime,
                                          const QString& signInProvider) {
  const Account& account = accounts_.at(uid);
  const qint64 issued = now();
  QString token;
  if (undecodableTokens_) {
    // Has no dots, so decodeIdToken rejects it, yet it is recorded below like a normal token and
    // the operations here accept it.
    token = QStringLiteral("opaque-token-%1").arg(++serial_);
  } else {
    QJsonObject identities;
    if (account.record.email)
      identities.insert(QStringLiteral("email"), QJsonArray{*account.record.email});
    if (!account.googleSubject.isEmpty()) {
      identities.insert(GoogleAuthProvider::kProviderId, QJsonArray{account.googleSubject});
    }
    // The serial in "jti" tells apart tokens issued to one account within the same second.
    QJsonObject payload{
        {"iss", QStringLiteral("https://securetoken.google.com/") + projectId_},
        {"aud", projectId_},
        {"auth_time", authTime},
        {"user_id", uid},
        {"sub", uid},
        {"iat", issued},
        {"exp", issued + tokenLifetimeSeconds_},
        {"jti", QString::number(++serial_)},
        {"firebase", QJsonObject{{"identities", identities}, {"sign_in_provider", signInProvider}}}};
    if (account.record.email) {
      payload.insert(QStringLiteral("email"), *account.record.email);
      payload.insert(QStringLiteral("email_verified"), account.record.emailVerified);
    }
    // insert() replaces an existing key, so the order sets the priority: overrides beat custom
    // claims, and custom claims beat the standard ones above.
    for (auto it = account.customClaims.begin(); it != account.customClaims.end(); ++it) {
      payload.insert(it.key(), it.value());
    }
    for (auto it = account.tokenOverrides.begin(); it != account.tokenOverrides.end(); ++it) {
      payload.insert(it.key(), it.value());
    }
    token = unsignedJwt(payload);
  }
  // Issued at 1000 with a lifetime of 3600, the token is recorded as expiring at 4600, whatever
  // its payload says.
  idTokens_[token] = IdTokenEntry{uid, authTime, issued + tokenLifetimeSeconds_};
  return token;
}

TokenGrant InMemoryAuthBackend::issueTokens(const QString& uid, qint64 authTime,
                                            const QString& signInProvider) {
  const QString refreshToken = QStringLiteral("refresh-%1-%2").arg(uid).arg(++serial_);
  // Remembers when and how the user signed in, so that refresh can put the same authTime and
  // provider into later ID tokens.
  refreshTokens_[refreshToken] = RefreshEntry{uid, authTime, signInProvider, false};
  return TokenGrant{uid, issueIdToken(uid, authTime, signInProvider), refreshToken, tokenLifetimeSeconds_};
}

SignInResponse InMemoryAuthBackend::signedIn(const QString& uid, const QString& providerId, bool isNewUser) {
  Account& account = accounts_.at(uid);
  // Checked before anything is issued, so a disabled account gets no tokens and its last sign-in
  // time stays as it was.
  if (account.disabled)
    throw serverError("USER_DISABLED");
  account.record.metadata.lastSignInTime = clock_->now();
  return SignInResponse{issueTokens(uid, now(), providerId), providerId, isNewUser};
}

// Checks the token first, then the account. The reference points into accounts_ and must not be
// used after that account is erased.
InMemoryAuthBackend::Account& InMemoryAuthBackend::accountOfIdToken(const QString& idToken) {
  auto entry = idTokens_.find(idToken);
  if (entry == idTokens_.end())
    throw serverError("INVALID_ID_TOKEN");
  // A token is already dead in its expiry second: one expiring at 4600 is refused at 4600.
  if (entry->second.expires <= now())
    throw serverError("TOKEN_EXPIRED");
  auto account = accounts_.find(entry->second.uid);
  if (account == accounts_.end())
    throw serverError("USER_NOT_FOUND");
  if (account->second.disabled)
    throw serverError("USER_DISABLED");
  return account->second;
}

// --- operations ---

QCoro::Task<SignInResponse> InMemoryAuthBackend::signUp(QString email, QString password) {
  // Awaited before the checks, so a held call judges the accounts as they are on release, not as
  // they were when it was made.
  co_await enter(AuthOperation::signUp);
  if (!plausibleEmail(email))
    throw serverError("INVALID_EMAIL");
  if (password.size() < 6)
    throw serverError("WEAK_PASSWORD : Password should be at least 6 characters");
  if (!uidForEmail(email).isEmpty())
    throw serverError("EMAIL_EXISTS");
  co_return signedIn(addPasswordAccount(email, password), EmailAuthProvider::kProviderId, true);
}

QCoro::Task<SignInResponse> InMemoryAuthBackend::signInWithPassword(QString email, QString password) {
  co_await enter(AuthOperation::signInWithPassword);
  if (!plausibleEmail(email))
    throw serverError("INVALID_EMAIL");
  const QString uid = uidForEmail(email);
  // An empty stored password marks an account made by Google or a custom token, so an empty
  // password cannot open it. The uid test comes first because at() would throw on an empty uid.
  if (uid.isEmpty() || accounts_.at(uid).password.isEmpty() || accounts_.at(uid).password != password) {
    throw serverError("INVALID_LOGIN_CREDENTIALS");
  }
  co_return signedIn(uid, EmailAuthProvider::kProviderId, false);
}

QCoro::Task<SignInResponse> InMemoryAuthBackend::signInWithCustomToken(QString token) {
  co_await enter(AuthOperation::signInWithCustomToken);
  const std::optional<QJsonObject> payload = jwtPayload(token);
  if (!payload || !payload->value(QLatin1String("uid")).isString())
    throw serverError("INVALID_CUSTOM_TOKEN");
  const QString uid = payload->value(QLatin1String("uid")).toString();
  bool isNew = false;
  // An unknown uid gets an account on the spot, without e-mail, password or provider entry.
  if (!accounts_.count(uid)) {
    Account account;
    account.record.uid = uid;
    account.record.metadata.creationTime = clock_->now();
    accounts_.emplace(uid, std::move(account));
    isNew = true;
  }
  // A token without claims leaves those of an earlier sign-in in place. This precedes signedIn so
  // that the ID token issued there already carries the new ones.
  const QJsonObject claims = payload->value(QLatin1String("claims")).toObject();
  if (!claims.isEmpty())
    accounts_.at(uid).customClaims = claims;
  co_return signedIn(uid, QStringLiteral("custom"), isNew);
}

QCoro::Task<SignInResponse> InMemoryAuthBackend::signInWithIdp(AuthCredential credential,
                                                               QString linkToIdToken, bool autoCreate) {
  co_await enter(AuthOperation::signInWithIdp);
  if (credential.providerId() != GoogleAuthProvider::kProviderId)
    throw serverError("INVALID_PROVIDER_ID");
  const std::optional<QJsonObject> claims = jwtPayload(credential.idToken());
  // toString() is empty for a missing or non-string "sub", so both are refused here. The owner
  // search relies on it: an empty subject would match accounts that have no Google link.
  if (!claims || claims->value(QLatin1String("sub")).toString().isEmpty())
    throw serverError("INVALID_IDP_RESPONSE");
  const QString subject = claims->value(QLatin1String("sub")).toString();
  const QString email = claims->value(QLatin1String("email")).toString().toLower();
  const std::optional<QString> name = claims->contains(QLatin1String("name"))
                                          ? std::optional(claims->value(QLatin1String("name")).toString())
                                          : std::nullopt;
  const UserInfo info{GoogleAuthProvider::kProviderId,
                      subject,
                      email.isEmpty() ? std::nullopt : std::optional(email),
                      name,
                      std::nullopt,
                      std::nullopt};

  QString owner;
  for (const auto& [uid, account] : accounts_) {
    if (account.googleSubject == subject)
      owner = uid;
  }

  if (!linkToIdToken.isEmpty()) {
    Account& account = accountOfIdToken(linkToIdToken);
    // Linking a subject the account already has is not an error: it adds no second provider entry
    // and simply issues new tokens.
    if (!owner.isEmpty() && owner != account.record.uid)
      throw serverError("FEDERATED_USER_ID_ALREADY_LINKED");
    if (owner.isEmpty()) {
      account.googleSubject = subject;
      account.record.providerData.push_back(info);
      // The account's own address wins; Google's is taken over only when there is none.
      if (!account.record.email && !email.isEmpty())
        account.record.email = email;
    }
    co_return signedIn(account.record.uid, GoogleAuthProvider::kProviderId, false);
  }

  // autoCreate plays no part once the subject has an owner; it is looked at only when a new
  // account would be needed.
  if (!owner.isEmpty())
    co_return signedIn(owner, GoogleAuthProvider::kProviderId, false);
  if (!autoCreate && !ignoreAutoCreate_)
    throw serverError("USER_NOT_FOUND");
  // A matching address alone does not merge the accounts; the caller has to sign in the other way
  // and link.
  if (!email.isEmpty() && !uidForEmail(email).isEmpty()) {
    // The real service answers this inside a 200 reply ("needConfirmation").
    throw AuthException(QStringLiteral("account-exists-with-different-credential"),
                        QStringLiteral("An account already exists with the same e-mail address."));
  }
  Account account;
  account.record.uid = newUid();
  account.record.email = email.isEmpty() ? std::nullopt : std::optional(email);
  account.record.emailVerified = claims->value(QLatin1String("email_verified")).toBool(false);
  account.record.displayName = name;
  account.record.providerData.push_back(info);
  account.record.metadata.creationTime = clock_->now();
  account.googleSubject = subject;
  const QString uid = account.record.uid;
  accounts_.emplace(uid, std::move(account));
  co_return signedIn(uid, GoogleAuthProvider::kProviderId, true);
}

QCoro::Task<SignInResponse> InMemoryAuthBackend::linkEmailPassword(QString idToken, QString email,
                                                                   QString password) {
  co_await enter(AuthOperation::linkEmailPassword);
  Account& account = accountOfIdToken(idToken);
  if (!plausibleEmail(email))
    throw serverError("INVALID_EMAIL");
  if (password.size() < 6)
    throw serverError("WEAK_PASSWORD : Password should be at least 6 characters");
  const QString other = uidForEmail(email);
  // The account's own address is allowed, so a Google account can add a password to the e-mail it
  // already has.
  if (!other.isEmpty() && other != account.record.uid)
    throw serverError("EMAIL_EXISTS");
  account.record.email = email.toLower();
  account.password = password;
  account.record.providerData.push_back(UserInfo{EmailAuthProvider::kProviderId, email.toLower(),
                                                 email.toLower(), std::nullopt, std::nullopt, std::nullopt});
  co_return signedIn(account.record.uid, EmailAuthProvider::kProviderId, false);
}

QCoro::Task<User> InMemoryAuthBackend::lookup(QString idToken) {
  co_await enter(AuthOperation::lookup);
  co_return User(accountOfIdToken(idToken).record);  // a copy: co_return moves from a non-const lvalue
}

QCoro::Task<TokenGrant> InMemoryAuthBackend::refresh(QString refreshToken) {
  co_await enter(AuthOperation::refresh);
  auto entry = refreshTokens_.find(refreshToken);
  if (entry == refreshTokens_.end())
    throw serverError("INVALID_REFRESH_TOKEN");
  auto account = accounts_.find(entry->second.uid);
  if (account == accounts_.end())
    throw serverError("USER_NOT_FOUND");
  // Comes before the revoked check, so an account that is both disabled and revoked reports
  // "user-disabled".
  if (account->second.disabled)
    throw serverError("USER_DISABLED");
  if (entry->second.revoked)
    throw serverError("TOKEN_EXPIRED");
  // Carries the original authTime into the new ID token, so refreshing does not count as a recent
  // login. The refresh token itself stays the same.
  const RefreshEntry grant = entry->second;
  co_return TokenGrant{grant.uid, issueIdToken(grant.uid, grant.authTime, grant.signInProvider), refreshToken,
                       tokenLifetimeSeconds_};
}

QCoro::Task<void> InMemoryAuthBackend::deleteAccount(QString idToken) {
  co_await enter(AuthOperation::deleteAccount);
  Account& account = accountOfIdToken(idToken);
  // Measures from the sign-in, not from the token's issue. With a limit of 300, a login 300
  // seconds old passes and one of 301 is refused. at() finds the entry because accountOfIdToken
  // just did.
  if (now() - idTokens_.at(idToken).authTime > recentLoginSeconds_)
    throw serverError("CREDENTIAL_TOO_OLD_LOGIN_AGAIN");
  // Copied out because account refers to the element that erase destroys.
  const QString uid = account.record.uid;
  accounts_.erase(uid);
}

// A recovery code was sent to the old address: the account has the new one by now.
QString InMemoryAuthBackend::ownerOf(const OobCode& code) const {
  if (code.requestType == QLatin1String("RECOVER_EMAIL") && code.newEmail)
    return uidForEmail(*code.newEmail);
  return uidForEmail(code.email);
}

auto InMemoryAuthBackend::usableOobCode(const QString& oobCode)
    -> std::pair<std::map<QString, OobCode>::iterator, QString> {
  // Only checks and changes nothing. The iterator goes back to the caller, which erases the code
  // once its own step has succeeded.
  auto it = oobCodes_.find(oobCode);
  if (it == oobCodes_.end())
    throw serverError("INVALID_OOB_CODE");
  if (it->second.expired)
    throw serverError("EXPIRED_OOB_CODE");
  const QString uid = ownerOf(it->second);
  if (uid.isEmpty())
    throw serverError("USER_NOT_FOUND");
  if (accounts_.at(uid).disabled)
    throw serverError("USER_DISABLED");
  return {it, uid};
}

QCoro::Task<OobCodeInfo> InMemoryAuthBackend::resetPassword(QString oobCode,
                                                            std::optional<QString> newPassword) {
  co_await enter(AuthOperation::resetPassword);
  const auto [it, uid] = usableOobCode(oobCode);
  // A copy, since erase below invalidates the iterator and the reply still needs the fields.
  const OobCode code = it->second;
  if (newPassword) {
    // Only setting a password demands this type; without one, a usable code of another type is
    // described as well.
    if (code.requestType != QLatin1String("PASSWORD_RESET"))
      throw serverError("INVALID_OOB_CODE");
    if (newPassword->size() < 6)
      throw serverError("WEAK_PASSWORD : Password should be at least 6 characters");
    accounts_.at(uid).password = *newPassword;
    // Reached only after the password was accepted, so a weak one leaves the code usable for
    // another try.
    oobCodes_.erase(it);
  }
  co_return OobCodeInfo{code.requestType, code.email, code.newEmail};
}

QCoro::Task<void> InMemoryAuthBackend::applyOobCode(QString oobCode) {
  co_await enter(AuthOperation::applyOobCode);
  const auto [it, uid] = usableOobCode(oobCode);
  const OobCode code = it->second;
  Account& account = accounts_.at(uid);
  if (code.requestType == QLatin1String("VERIFY_EMAIL")) {
    account.record.emailVerified = true;
  } else if (code.requestType == QLatin1String("RECOVER_EMAIL") && code.newEmail) {
    // The code was sent to the old address when it changed to newEmail; applying it changes it back.
    account.record.email = code.email;
  } else if (code.requestType == QLatin1String("VERIFY_AND_CHANGE_EMAIL") && code.newEmail) {
    // Lowered here because createOobCode lowers email but stores newEmail as given.
    account.record.email = code.newEmail->toLower();
    account.record.emailVerified = true;
  } else {
    // Password reset codes end here too, as do change or recovery codes without a new address; the
    // throw skips the erase, so the code remains.
    throw serverError("INVALID_OOB_CODE");
  }
  // Last, so that a code is spent only when it took effect; a second use gives
  // "invalid-action-code".
  oobCodes_.erase(it);
}

}  // namespace fb::auth
