// The account's own index entry: whether its e-mail and phone are verified, and whether others may find it.
// Brought up to date by "syncAccount" (the client calls it after a verified sign-in and when the address
// turns verified) and by every write of the profile, whose "discoverableByContacts" the member switches.
import { FieldValue, type DocumentSnapshot } from "firebase-admin/firestore";
import { getAuth, type UserRecord } from "firebase-admin/auth";
import { onDocumentWritten } from "firebase-functions/v2/firestore";
import { onCall } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { requireCaller } from "../shared/caller";
import { db, kAccountIndex, membershipPath, normalisedEmail, profilePath, sha256Hex } from "./records";

export type IdentityKind = "email" | "phone";

export interface AccountSyncResult {
  emailVerified: boolean;
  phoneVerified: boolean;
  discoverable: boolean;
  indexedKinds: IdentityKind[];
}

async function userOrNull(uid: string): Promise<UserRecord | null> {
  try {
    return await getAuth(adminApp()).getUser(uid);
  } catch (e) {
    if ((e as { code?: string }).code === "auth/user-not-found") {
      return null;
    }
    throw e;
  }
}

// What the index holds for the account. Only a member with a profile that has not switched discovery off is
// discoverable, and only through identities the authentication service has verified.
function entryOf(user: UserRecord, membership: DocumentSnapshot, profile: DocumentSnapshot) {
  const emailVerified = !!user.email && user.emailVerified;
  const phoneVerified = !!user.phoneNumber;
  const allows = membership.exists && profile.exists && profile.get("discoverableByContacts") !== false;
  const identities: [IdentityKind, string][] = [];
  if (allows && emailVerified) identities.push(["email", sha256Hex(normalisedEmail(user.email!))]);
  if (allows && phoneVerified) identities.push(["phone", sha256Hex(user.phoneNumber!)]);
  const result: AccountSyncResult = {
    emailVerified,
    phoneVerified,
    discoverable: identities.length > 0,
    indexedKinds: identities.map(([kind]) => kind),
  };
  return { result, identityHashes: identities.map(([, hash]) => hash) };
}

// Writes the index entry from the account record, the membership and the profile, read in one transaction
// with the write. With profileRequired, a missing profile removes the entry instead (a deleted account's
// late profile trigger must not bring it back). Gives null when there is no account (the entry is removed).
export async function syncAccountIndex(uid: string, profileRequired = false): Promise<AccountSyncResult | null> {
  const store = db();
  const indexRef = store.collection(kAccountIndex).doc(uid);
  const user = await userOrNull(uid);
  if (!user) {
    await indexRef.delete();
    return null;
  }
  return store.runTransaction(async (tx) => {
    const [membership, profile] = await tx.getAll(store.doc(membershipPath(uid)), store.doc(profilePath(uid)));
    if (profileRequired && !profile.exists) {
      tx.delete(indexRef);
      return null;
    }
    const { result, identityHashes } = entryOf(user, membership, profile);
    tx.set(indexRef, { ...result, identityHashes, updatedAt: FieldValue.serverTimestamp() });
    return result;
  });
}

// {} -> {"emailVerified", "phoneVerified", "discoverable", "indexedKinds"}.
export const syncAccount = onCall<unknown, Promise<AccountSyncResult>>(async (request) => {
  const who = await requireCaller(request);
  const result = await syncAccountIndex(who.uid);
  if (!result) {
    // The token was verified a moment ago; the account went in between.
    throw new Error("account vanished during sync");
  }
  return result;
});

export const accountIndexOnProfileWrite = onDocumentWritten("users/{uid}", async (event) => {
  const uid = event.params.uid;
  if (!event.data?.after.exists) {
    await db().collection(kAccountIndex).doc(uid).delete();
    return;
  }
  await syncAccountIndex(uid, true);
});
