// Deleting an account and everything of it: the avatar objects, the documents under users/{uid} (profile,
// membership and the other private documents), its index entry and its AI-service approvals, then the
// sign-in itself, last, so that a deletion that fails part way can be asked for again.
import { getAuth } from "firebase-admin/auth";
import { getStorage } from "firebase-admin/storage";
import { onCall } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { requireCaller } from "../shared/caller";
import { fail } from "../shared/failure";
import { db, kAccountIndex, kMcpCodes, kMcpRequests, profilePath } from "./records";

// How recent the caller's sign-in must be.
export const kRecentLoginSeconds = 5 * 60;

async function deleteWhere(collection: string, uid: string): Promise<void> {
  const store = db();
  const found = await store.collection(collection).where("uid", "==", uid).get();
  await Promise.all(found.docs.map((d) => d.ref.delete()));
}

// {} -> {"deleted": true}. Refused with failed-precondition "recent-login-required" when the caller signed in
// more than five minutes ago.
export const deleteAccount = onCall<unknown, Promise<{ deleted: true }>>(async (request) => {
  const who = await requireCaller(request);
  const signedInAt = Number(who.token.auth_time);
  if (!Number.isFinite(signedInAt) || Date.now() / 1000 - signedInAt > kRecentLoginSeconds) {
    fail("failed-precondition", "recent-login-required", "Sign in again to delete the account.");
  }
  const uid = who.uid;
  await getStorage(adminApp()).bucket().deleteFiles({ prefix: `users/${uid}/` });
  const store = db();
  await store.recursiveDelete(store.doc(profilePath(uid)));
  await Promise.all([deleteWhere(kMcpRequests, uid), deleteWhere(kMcpCodes, uid)]);
  await store.collection(kAccountIndex).doc(uid).delete();
  try {
    await getAuth(adminApp()).deleteUser(uid);
  } catch (e) {
    if ((e as { code?: string }).code !== "auth/user-not-found") throw e;
  }
  // A profile trigger that read the account before it went may have written the entry again.
  await store.collection(kAccountIndex).doc(uid).delete();
  return { deleted: true };
});
