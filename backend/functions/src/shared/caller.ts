// Who is calling, as the functions may trust it. In production the callable layer verifies the ID token
// before the handler runs. The emulator only decodes it, so a malformed, forged-looking or stale token would
// pass; there the token is verified here against the Authentication emulator (expiry, project, account
// still there), so the local backend refuses what production refuses.
import { getAuth, type DecodedIdToken } from "firebase-admin/auth";
import type { CallableRequest } from "firebase-functions/v2/https";

import { adminApp } from "./admin";
import { fail } from "./failure";

const kEmulated = process.env.FUNCTIONS_EMULATOR === "true";

// A verified caller: the uid, the token's claims and the raw token (for calls made on the caller's behalf).
export interface Caller {
  uid: string;
  token: DecodedIdToken;
  rawToken: string;
}

// The verified caller, or null when the call carries no ID token.
export async function caller(request: CallableRequest<unknown>): Promise<Caller | null> {
  const auth = request.auth;
  if (!auth) {
    return null;
  }
  if (kEmulated) {
    try {
      const verified = await getAuth(adminApp()).verifyIdToken(auth.rawToken, true);
      return { uid: verified.uid, token: verified, rawToken: auth.rawToken };
    } catch (error) {
      // Everything else checked out (the token, the project, an account still there and not disabled): the
      // emulator always checks revocation, production's callable layer never does, and the emulator counts
      // a password linked to an account as revoking the sign-in it was linked in, so a newcomer who set a
      // password a second after signing in would be refused from then on.
      if ((error as { code?: unknown }).code === "auth/id-token-revoked" && auth.uid) {
        return { uid: auth.uid, token: auth.token, rawToken: auth.rawToken };
      }
      fail("unauthenticated", "invalid-token", "The sign-in token is not valid.");
    }
  }
  if (!auth.uid) {
    fail("unauthenticated", "invalid-token", "The sign-in token is not valid.");
  }
  return { uid: auth.uid, token: auth.token, rawToken: auth.rawToken };
}

// The verified caller, or an "unauthenticated" failure.
export async function requireCaller(request: CallableRequest<unknown>): Promise<Caller> {
  const verified = await caller(request);
  if (!verified) {
    fail("unauthenticated", "signed-out", "Sign in first.");
  }
  return verified;
}

// The caller's uid, or null when the call carries no ID token.
export async function callerUid(request: CallableRequest<unknown>): Promise<string | null> {
  return (await caller(request))?.uid ?? null;
}

// The caller's uid, or an "unauthenticated" failure.
export async function requireUid(request: CallableRequest<unknown>): Promise<string> {
  return (await requireCaller(request)).uid;
}

// Whether the token shows a verified sign-in: a verified e-mail address, or a Google or Apple sign-in. The
// token, not the account record, is what counts, as it is for the access rules.
export function countsAsVerified(token: DecodedIdToken): boolean {
  const identities = token.firebase?.identities ?? {};
  return token.email_verified === true || Object.hasOwn(identities, "google.com") ||
    Object.hasOwn(identities, "apple.com");
}
