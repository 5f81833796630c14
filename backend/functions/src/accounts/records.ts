// The documents of the accounts area. Only users/{uid} (the profile) is open to its owner through the rules;
// every other collection here is server-only and written by these functions alone.
import { createHash } from "node:crypto";

import { getFirestore, type Firestore } from "firebase-admin/firestore";

import { adminApp } from "../shared/admin";

export function db(): Firestore {
  return getFirestore(adminApp());
}

// The profile document the client writes (name, photo path, bio, creation time, discoverability).
export const profilePath = (uid: string) => `users/${uid}`;

// The membership record, written by the invitation functions: an account is a member once it exists.
export const membershipPath = (uid: string) => `users/${uid}/private/account`;

// The account's verified state and discoverability, for finding people (server-only):
// { emailVerified, phoneVerified, discoverable, indexedKinds: ["email"|"phone"], identityHashes: [hex], updatedAt }.
// identityHashes holds the contact hashes of the verified identities, and only while the account is
// discoverable, so a lookup by hash never finds an account that does not allow it.
export const kAccountIndex = "accountIndex";

// Per-address and per-caller counters of the mail functions (server-only), keyed by hashes.
export const kMailLimits = "mailLimits";

// AI-service approval requests and the authorization codes issued for them (server-only).
export const kMcpRequests = "mcpAuthorizationRequests";
export const kMcpCodes = "mcpAuthorizationCodes";

// Lower-case hexadecimal SHA-256 of a UTF-8 text: the contact hash the client computes as well.
export function sha256Hex(text: string): string {
  return createHash("sha256").update(text, "utf8").digest("hex");
}

// The normal form of an address for hashing and for the per-address limits.
export function normalisedEmail(email: string): string {
  return email.trim().toLowerCase();
}
