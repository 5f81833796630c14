/*
 * Builds the two kinds of sign-in credential, tagging each with its provider's id; fields that a
 * kind does not use stay empty, and the strings are stored unchecked.
 */
#include "platform/firebase/auth/user.h"

namespace fb::auth {

AuthCredential EmailAuthProvider::credential(const QString& email, const QString& password) {
  AuthCredential credential;
  credential.providerId_ = kProviderId;
  credential.email_ = email;
  credential.password_ = password;
  return credential;
}

AuthCredential GoogleAuthProvider::credential(const QString& idToken, const QString& accessToken) {
  AuthCredential credential;
  credential.providerId_ = kProviderId;
  credential.idToken_ = idToken;
  credential.accessToken_ = accessToken;
  return credential;
}

}  // namespace fb::auth
