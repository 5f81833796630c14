// The documents of the circles area. Members read a circle's documents and their own inbox entries and
// invitations; a member writes only "archivedAt" and "muted" of their own inbox entry and the read mark of
// their own member document. Everything else is written here.
//   circles/{circleId}                       { name, photoPath|null, createdBy|null, isDirect, memberCount,
//                                              mediaCount, photoCount, videoCount, createdAt }
//   circles/{circleId}/members/{uid}         { uid, role, addedBy|null, joinedAt, lastReadAt? }
//   circles/{circleId}/activity/{id}         { kind, actorUid|null, count, postId?, createdAt }; "created" first
//   circles/{circleId}/invitees/{uid}        { invitationId, invitedByUid, createdAt }: pending invitations
//   users/{uid}/circles/{circleId}           { name, lastMessagePreview|null, updatedAt, unreadCount, muted,
//                                              archivedAt|null, eventEndsAt|null, hidden, directPartnerUid|null }
//   users/{uid}/circleInvitations/{circleId} { invitationId, name, invitedByUid, invitedByName, createdAt }
//   circleOperations/{operationId}           { uid, kind, circleId, at }: requests already carried out
import { randomBytes } from "node:crypto";

import { Timestamp, type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";

import { countsAsVerified, type Caller } from "../shared/caller";
import { fail } from "../shared/failure";
import { db, membershipPath, profilePath } from "../accounts/records";

export { db, membershipPath, profilePath };

// A circle holds at most this many people, members and pending invitations together.
export const kCircleCap = 250;
export const kNameMost = 80;
export const kPhotoMostBytes = 5242880;
export const kOperations = "circleOperations";
export const kConnectionsPrefix = "people_";

export const circlePath = (circleId: string) => `circles/${circleId}`;
export const memberPath = (circleId: string, uid: string) => `circles/${circleId}/members/${uid}`;
export const membersPath = (circleId: string) => `circles/${circleId}/members`;
export const inviteePath = (circleId: string, uid: string) => `circles/${circleId}/invitees/${uid}`;
export const inviteesPath = (circleId: string) => `circles/${circleId}/invitees`;
export const activityPath = (circleId: string, id: string) => `circles/${circleId}/activity/${id}`;
export const inboxPath = (uid: string, circleId: string) => `users/${uid}/circles/${circleId}`;
export const invitationPath = (uid: string, circleId: string) => `users/${uid}/circleInvitations/${circleId}`;
export const connectionPath = (uid: string, otherUid: string) => `users/${uid}/connections/${otherUid}`;
export const blockPath = (uid: string, otherUid: string) => `users/${uid}/blocks/${otherUid}`;
export const connectionsCircleOf = (uid: string) => `${kConnectionsPrefix}${uid}`;

const kNewIdShape = /^[A-Za-z0-9]{20}$/;
// Ids of existing circles: client-made ones and the connections circles ("people_" and a uid).
const kCircleIdShape = /^[A-Za-z0-9_-]{1,160}$/;
const kUidShape = /^[A-Za-z0-9_-]{1,128}$/;

// An id the client made for a new circle or an operation: 20 characters of A-Z, a-z and 0-9.
export function requireNewId(value: unknown, field: string): string {
  if (typeof value !== "string" || !kNewIdShape.test(value)) {
    fail("invalid-argument", "invalid-id", `${field} must be 20 letters and digits.`);
  }
  return value;
}

export function requireCircleId(value: unknown): string {
  if (typeof value !== "string" || !kCircleIdShape.test(value)) {
    fail("invalid-argument", "invalid-id", "circleId is not a circle id.");
  }
  return value;
}

// A list of distinct uids, none of them the caller's; "invalid-members" otherwise.
export function requireUids(value: unknown, callerUid: string, field: string): string[] {
  if (!Array.isArray(value) || value.some((uid) => typeof uid !== "string" || !kUidShape.test(uid))) {
    fail("invalid-argument", "invalid-members", `${field} must be a list of uids.`);
  }
  const uids = value as string[];
  if (new Set(uids).size !== uids.length || uids.includes(callerUid)) {
    fail("invalid-argument", "invalid-members", `${field} must name other people, each once.`);
  }
  return uids;
}

// The name rule the client applies: trimmed, 1 to 80 code points, and no control character anywhere in the
// text as sent (a line break that trimming would remove counts).
export function requireName(value: unknown): string {
  if (typeof value !== "string") {
    fail("invalid-argument", "invalid-name", "name must be text.");
  }
  const trimmed = value.trim();
  const length = [...trimmed].length;
  if (length === 0 || length > kNameMost || /[\u0000-\u001F\u007F-\u009F]/.test(value)) {
    fail("invalid-argument", "invalid-name", "Use a name of 1 to 80 characters without line breaks.");
  }
  return trimmed;
}

export interface CircleCaller {
  uid: string;
  displayName: string;
}

// The caller as circles need them: verified, a member and with a profile name; checked before anything
// of a circle is read.
export async function requireCircleCaller(who: Caller): Promise<CircleCaller> {
  if (!countsAsVerified(who.token)) {
    fail("permission-denied", "not-verified", "Confirm the e-mail address first.");
  }
  const [membership, profile] = await db().getAll(db().doc(membershipPath(who.uid)), db().doc(profilePath(who.uid)));
  if (!membership.exists) {
    fail("permission-denied", "not-member", "Only members can use circles.");
  }
  const name = profile.get("displayName");
  if (typeof name !== "string" || !name.trim()) {
    fail("failed-precondition", "no-profile", "Add a name to the profile first.");
  }
  return { uid: who.uid, displayName: name.trim() };
}

export const newInvitationId = () => randomBytes(15).toString("base64url").replace(/[-_]/g, "x").slice(0, 20);

export const count = (snapshot: DocumentSnapshot, field: string): number => {
  const value = snapshot.get(field);
  return typeof value === "number" ? Math.trunc(value) : 0;
};

export function inboxEntry(name: string, at: Timestamp, directPartnerUid: string | null, hidden = false) {
  return {
    name, lastMessagePreview: null, updatedAt: at, unreadCount: 0, muted: false, archivedAt: null,
    eventEndsAt: null, hidden, directPartnerUid,
  };
}

export function memberDocument(uid: string, role: string, addedBy: string | null, at: Timestamp) {
  return { uid, role, addedBy, joinedAt: at };
}

// Whether an operation id was carried out before. The same caller repeating the same kind of request on the
// same circle gets true (the repeat changes nothing); any other use of the id is "id-conflict".
export async function alreadyDone(tx: Transaction, operationId: string, uid: string, kind: string, circleId: string): Promise<boolean> {
  const done = await tx.get(db().collection(kOperations).doc(operationId));
  if (!done.exists) return false;
  if (done.get("uid") !== uid || done.get("kind") !== kind || done.get("circleId") !== circleId) {
    fail("already-exists", "id-conflict", "This operation id was used for another request.");
  }
  return true;
}

export function markDone(tx: Transaction, operationId: string, uid: string, kind: string, circleId: string, at: Timestamp) {
  tx.create(db().collection(kOperations).doc(operationId), { uid, kind, circleId, at });
}

// Refuses when the caller is not a member of the circle (or it does not exist).
export async function requireInCircle(tx: Transaction, circleId: string, uid: string): Promise<{ circle: DocumentSnapshot; member: DocumentSnapshot }> {
  const [circle, member] = await Promise.all([tx.get(db().doc(circlePath(circleId))), tx.get(db().doc(memberPath(circleId, uid)))]);
  if (!circle.exists || !member.exists) {
    fail("permission-denied", "not-in-circle", "You are not in this circle.");
  }
  return { circle, member };
}

// Whether `uid` may be invited by `inviterUid`: a member connected with the inviter, neither blocking the
// other. Reads in the transaction so that a connection removed meanwhile is seen.
export async function availableTo(tx: Transaction, inviterUid: string, uids: string[]): Promise<boolean> {
  if (uids.length === 0) return true;
  const store = db();
  const refs = uids.flatMap((uid) => [
    store.doc(connectionPath(inviterUid, uid)), store.doc(membershipPath(uid)),
    store.doc(blockPath(inviterUid, uid)), store.doc(blockPath(uid, inviterUid)),
  ]);
  const docs = await tx.getAll(...refs);
  for (let i = 0; i < docs.length; i += 4) {
    if (!docs[i].exists || !docs[i + 1].exists || docs[i + 2].exists || docs[i + 3].exists) return false;
  }
  return true;
}

// Runs a transaction; contention that does not settle is the retryable "aborted".
export async function decide<T>(body: (tx: Transaction) => Promise<T>): Promise<T> {
  try {
    return await db().runTransaction(body, { maxAttempts: 20 });
  } catch (e) {
    const code = (e as { code?: unknown }).code;
    if (code === 10 || code === "aborted") {
      fail("aborted", "busy", "Too many changes to this circle at once; try again shortly.");
    }
    throw e;
  }
}
