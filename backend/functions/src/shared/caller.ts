// Who is calling, as the functions may trust it. In production the callable layer verifies the ID token
// before the handler runs. The emulator only decodes it, so a malformed, forged-looking or stale token would
// pass; there the token is verified here against the Authentication emulator (expiry, project, account
// still there), so the local backend refuses what production refuses.
import { getAuth } from "firebase-admin/auth";
import type { CallableRequest } from "firebase-functions/v2/https";

import { adminApp } from "./admin";
import { fail } from "./failure";

const kEmulated = process.env.FUNCTIONS_EMULATOR === "true";

// The caller's uid, or null when the call carries no ID token.
export async function callerUid(request: CallableRequest<unknown>): Promise<string | null> {
  const auth = request.auth;
  if (!auth) {
    return null;
  }
  if (kEmulated) {
    try {
      const verified = await getAuth(adminApp()).verifyIdToken(auth.rawToken, true);
      return verified.uid;
    } catch {
      fail("unauthenticated", "invalid-token", "The sign-in token is not valid.");
    }
  }
  if (!auth.uid) {
    fail("unauthenticated", "invalid-token", "The sign-in token is not valid.");
  }
  return auth.uid;
}

// The caller's uid, or an "unauthenticated" failure.
export async function requireUid(request: CallableRequest<unknown>): Promise<string> {
  const uid = await callerUid(request);
  if (!uid) {
    fail("unauthenticated", "signed-out", "Sign in first.");
  }
  return uid;
}
