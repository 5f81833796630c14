// The documents of the connections area, all written by these functions alone. Members read their own
// connections and blocks and the requests they are party to (see firestore.rules).
//   connectionRequests/{fromUid}_{toUid}  { fromUid, toUid, status, source, senderVisible, createdAt, updatedAt }
//   users/{uid}/connections/{otherUid}    { otherUid, since, source }: kept on both sides
//   users/{uid}/blocks/{otherUid}         { otherUid, createdAt }: only the blocker's side
//   emailInvites/{inviteId}               { fromUid, emailHash, status: "queued"|"claimed", createdAt, claimedAt? }
//   connectionLimits/{key}                per-member daily counters
import { Timestamp, type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";

import { db, membershipPath, profilePath } from "../accounts/records";
import { countsAsVerified, type Caller } from "../shared/caller";
import { fail } from "../shared/failure";

export { db };

export const kRequests = "connectionRequests";
export const kEmailInvites = "emailInvites";
export const kConnectionLimits = "connectionLimits";

export type Source = "contacts" | "email";
export type Relationship = "none" | "incoming" | "outgoing" | "connected";

export const connectionPath = (uid: string, otherUid: string) => `users/${uid}/connections/${otherUid}`;
export const blockPath = (uid: string, otherUid: string) => `users/${uid}/blocks/${otherUid}`;
export const requestId = (fromUid: string, toUid: string) => `${fromUid}_${toUid}`;
export const requestPath = (id: string) => `${kRequests}/${id}`;

// Auth uids are at most 128 characters; anything with a "/" would name another document.
const kUidShape = /^[^/]{1,128}$/;
const kRequestIdShape = /^[^/]{1,128}_[^/]{1,128}$/;
const kHashShape = /^[0-9a-f]{64}$/;

export function requireOtherUid(value: unknown, self: string): string {
  if (typeof value !== "string" || !kUidShape.test(value) || value === self) {
    fail("invalid-argument", "invalid-person", "Name another person by their uid.");
  }
  return value;
}

export function requireRequestId(value: unknown): string {
  if (typeof value !== "string" || value.length > 257 || !kRequestIdShape.test(value)) {
    fail("invalid-argument", "invalid-request", "requestId must name a request.");
  }
  return value;
}

export function requireSource(value: unknown): Source {
  if (value !== "contacts" && value !== "email") {
    fail("invalid-argument", "invalid-source", "source must be \"contacts\" or \"email\".");
  }
  return value;
}

export const isHash = (value: unknown): value is string => typeof value === "string" && kHashShape.test(value);

// The caller as a connecting member: a member, verified, with a profile name; checked before anything else.
export async function requireConnectingMember(who: Caller): Promise<{ uid: string; profile: DocumentSnapshot }> {
  const [membership, profile] = await db().getAll(db().doc(membershipPath(who.uid)), db().doc(profilePath(who.uid)));
  if (!membership.exists) {
    fail("permission-denied", "not-member", "Only members can connect with people.");
  }
  if (!countsAsVerified(who.token)) {
    fail("permission-denied", "not-verified", "Confirm the e-mail address first.");
  }
  const name = profile.get("displayName");
  if (typeof name !== "string" || !name) {
    fail("failed-precondition", "no-profile", "Add a name to the profile first.");
  }
  return { uid: who.uid, profile };
}

// How `uid` stands to `other`, with whether either blocks the other, read inside a transaction.
export interface Standing {
  blocked: boolean;
  connected: boolean;
  outgoing: DocumentSnapshot; // uid -> other
  incoming: DocumentSnapshot; // other -> uid
}

export async function standingIn(tx: Transaction, uid: string, other: string): Promise<Standing> {
  const store = db();
  const [blocks, blockedBy, connection, outgoing, incoming] = await tx.getAll(
    store.doc(blockPath(uid, other)), store.doc(blockPath(other, uid)), store.doc(connectionPath(uid, other)),
    store.doc(requestPath(requestId(uid, other))), store.doc(requestPath(requestId(other, uid))));
  return { blocked: blocks.exists || blockedBy.exists, connected: connection.exists, outgoing, incoming };
}

export const isPending = (request: DocumentSnapshot) => request.exists && request.get("status") === "pending";

export function relationshipOf(standing: Standing): Relationship {
  if (standing.connected) return "connected";
  if (isPending(standing.incoming)) return "incoming";
  if (isPending(standing.outgoing) && standing.outgoing.get("senderVisible") === true) return "outgoing";
  return "none";
}

// Counts one use of a per-member daily allowance (UTC days) inside the deciding transaction; refuses with
// "daily-limit" once `limit` uses were counted today. `uses` lets a batch count as several.
export async function countToday(tx: Transaction, key: string, limit: number, uses = 1): Promise<void> {
  const ref = db().collection(kConnectionLimits).doc(key);
  const counted = await tx.get(ref);
  const day = new Date().toISOString().slice(0, 10);
  const used = counted.get("day") === day ? Number(counted.get("count") ?? 0) : 0;
  if (used + uses > limit) {
    fail("resource-exhausted", "daily-limit", "Today's limit is reached.");
  }
  tx.set(ref, { day, count: used + uses });
}

export const now = () => Timestamp.now();
