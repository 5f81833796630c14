// Joining through an invite link: the preview of a token, the seat a newcomer takes on the link (with a
// placeholder account whose custom token the client signs in with), the completion that makes that account
// a member, and giving the seat up. Every decision on a link's places runs in one transaction with the
// link's token document written, so two people on the last place get one seat and one "full".
import { randomBytes } from "node:crypto";

import { Timestamp, type DocumentReference, type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";
import { getAuth } from "firebase-admin/auth";
import { onCall, type CallableRequest } from "firebase-functions/v2/https";
import { onSchedule } from "firebase-functions/v2/scheduler";

import { adminApp } from "../shared/admin";
import { caller, requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { inviterPhotoUrlOf } from "./photo";
import {
  allowanceIn, countAgainst, db, decide, displayNameOf, isTokenShape, kLimits, kSeatLifetimeMs, kSeats, kTokens,
  kTree, linkPath, linkRecord, membershipPath, profilePath, seatIsLive, stateAt, takingTurns, tokenHash, type LinkRecord,
} from "./records";

// Starts and previews from one network address in an hour (guessing tokens, or filling links with seats).
export const kNetworkWindowMs = 60 * 60 * 1000;
export const kStartsPerNetwork = 200;
export const kPreviewsPerNetwork = 600;

type Status = "valid" | "expired" | "full" | "revoked" | "unknown";

interface Standing {
  status: Status;
  // Valid by the link, but its places, or its maker's allowance, are held by people joining now.
  busy: boolean;
  link?: LinkRecord;
  inviterUid?: string;
  tokenRef: DocumentReference;
  inviterRef?: DocumentReference;
}

// Where a token stands right now, read inside a transaction.
async function standingIn(tx: Transaction, token: string, now: number): Promise<Standing> {
  const store = db();
  const hash = tokenHash(token);
  const tokenRef = store.collection(kTokens).doc(hash);
  const entry = await tx.get(tokenRef);
  const inviterUid = entry.get("uid");
  const linkId = entry.get("linkId");
  if (!entry.exists || typeof inviterUid !== "string" || typeof linkId !== "string") {
    return { status: "unknown", busy: false, tokenRef };
  }
  const linkDoc = await tx.get(store.doc(linkPath(inviterUid, linkId)));
  if (!linkDoc.exists || linkDoc.get("token") !== token) {
    return { status: "unknown", busy: false, tokenRef };
  }
  const link = linkRecord(linkDoc);
  const inviterRef = link.anonymous ? undefined : store.collection(kLimits).doc(`inviter-${inviterUid}`);
  const base = { busy: false, link, inviterUid, tokenRef, inviterRef };
  const state = stateAt(link, now);
  if (state !== "active") {
    return { ...base, status: state };
  }
  // The inviter's counter is read (and written by a new seat) so that seats on one inviter's links are
  // decided one after another: they share the allowance.
  const [seats] = await Promise.all([
    tx.get(store.collection(kSeats).where("tokenHash", "==", hash)),
    inviterRef ? tx.get(inviterRef) : Promise.resolve(null),
  ]);
  const live = seats.docs.filter((s) => seatIsLive(s, now)).length;
  if (link.uses + live >= link.cap) {
    return { ...base, status: "full" };
  }
  if (!link.anonymous) {
    const allowance = await allowanceIn(tx, inviterUid, now);
    if (allowance.remaining === 0) {
      return { ...base, status: "full" };
    }
    if (allowance.available === 0) {
      return { ...base, status: "valid", busy: true };
    }
  }
  return { ...base, status: "valid" };
}

function networkOf(request: CallableRequest<unknown>): string {
  return request.rawRequest.ip ?? "unknown";
}

async function limitNetwork(kind: string, request: CallableRequest<unknown>, limit: number): Promise<void> {
  if (!(await countAgainst(`${kind}:${networkOf(request)}`, kNetworkWindowMs, limit))) {
    fail("resource-exhausted", "rate-limited", "Too many tries from this network.");
  }
}

const iso = (ms: number) => new Date(ms).toISOString();

// {"token"} -> {"status", "isRoot", "inviterName"?, "inviterPhotoUrl"?, "expiresAt"?}. Works signed out. An
// anonymous group link names nobody and makes its newcomers roots of their own invite trees.
export const previewInviteLink = onCall<unknown, Promise<Record<string, unknown>>>(async (request) => {
  await caller(request);
  const { token } = payloadObject(request);
  if (!isTokenShape(token)) {
    return { status: "unknown", isRoot: false };
  }
  await limitNetwork("preview", request, kPreviewsPerNetwork);
  const now = Date.now();
  const standing = await db().runTransaction((tx) => standingIn(tx, token, now), { readOnly: true });
  const { link, inviterUid } = standing;
  if (!link || !inviterUid) {
    return { status: "unknown", isRoot: false };
  }
  const preview: Record<string, unknown> = { status: standing.status, isRoot: link.anonymous, expiresAt: iso(link.expiresAt) };
  if (!link.anonymous) {
    const profile = await db().doc(profilePath(inviterUid)).get();
    const [name, photoUrl] = await Promise.all([displayNameOf(inviterUid, profile), inviterPhotoUrlOf(inviterUid, profile)]);
    if (name) preview.inviterName = name;
    if (photoUrl) preview.inviterPhotoUrl = photoUrl;
  }
  return preview;
});

function refuseStanding(standing: Standing): void {
  switch (standing.status) {
    case "unknown":
      fail("not-found", "unknown-link", "There is no such invite link.");
    case "expired":
      fail("failed-precondition", "expired", "This invite link has expired.");
    case "revoked":
      fail("failed-precondition", "revoked", "This invite link was turned off.");
    case "full":
      fail("resource-exhausted", "full", "This invite link is full.");
    case "valid":
      if (standing.busy) {
        fail("resource-exhausted", "link-busy", "The places left are held by people joining now.");
      }
  }
}

// A uid of the same form as the authentication service's own.
function newUid(): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  let uid = "";
  while (uid.length < 28) {
    for (const b of randomBytes(40)) if (b < 248 && uid.length < 28) uid += alphabet[b % 62];
  }
  return uid;
}

// {"token"} -> {"seatId", "customToken", "expiresAt"}. Signed out only: the seat comes with a new placeholder
// account (no sign-in method of its own), held for 30 minutes.
export const startInviteSignup = onCall<unknown, Promise<{ seatId: string; customToken: string; expiresAt: string }>>(
  async (request) => {
    if (await caller(request)) {
      fail("failed-precondition", "signed-in", "Sign out before joining through an invite.");
    }
    const { token } = payloadObject(request);
    if (!isTokenShape(token)) {
      fail("not-found", "unknown-link", "There is no such invite link.");
    }
    await limitNetwork("start", request, kStartsPerNetwork);
    await sweepAbandonedSignups(10);

    const uid = newUid();
    const seatRef = db().collection(kSeats).doc(uid);
    const expiresAt = await takingTurns(tokenHash(token), () => decide("link-busy", async (tx) => {
      const now = Date.now();
      const expiresAt = now + kSeatLifetimeMs;
      const standing = await standingIn(tx, token, now);
      refuseStanding(standing);
      const { link, inviterUid } = standing as Required<Standing>;
      tx.update(standing.tokenRef, { lastSeatAt: Timestamp.fromMillis(now) });
      if (standing.inviterRef) tx.set(standing.inviterRef, { lastSeatAt: Timestamp.fromMillis(now) }, { merge: true });
      tx.create(seatRef, {
        uid, inviterUid, linkId: link.linkId, tokenHash: tokenHash(token), counted: !link.anonymous, status: "held",
        createdAt: Timestamp.fromMillis(now), expiresAt: Timestamp.fromMillis(expiresAt),
      });
      return expiresAt;
    }));

    const auth = getAuth(adminApp());
    try {
      await auth.createUser({ uid });
      return { seatId: uid, customToken: await auth.createCustomToken(uid), expiresAt: iso(expiresAt) };
    } catch (e) {
      await seatRef.delete();
      throw e;
    }
  });

// The depth of a member in the invite tree: roots (and members from before the tree, such as the first
// administrator) are at 0.
const depthOf = (node: DocumentSnapshot) => (node.exists ? Math.trunc(Number(node.get("depth") ?? 0)) : 0);

interface JoinResult {
  depth: number;
  invitedByUid?: string;
  invitedByName?: string;
  alreadyMember: boolean;
}

function alreadyJoined(membership: DocumentSnapshot, node: DocumentSnapshot): JoinResult {
  const result: JoinResult = { depth: depthOf(node), alreadyMember: true };
  const [byUid, byName] = [membership.get("invitedByUid"), membership.get("invitedByName")];
  if (typeof byUid === "string") result.invitedByUid = byUid;
  if (typeof byName === "string") result.invitedByName = byName;
  return result;
}

// {} -> {"depth", "invitedByUid"?, "invitedByName"?, "alreadyMember"}. The signed-in account, once it has a
// password or a Google sign-in, becomes a member through its seat: its membership record and its edge of
// the invite tree are written, and the link counts one more use.
export const completeInviteSignup = onCall<unknown, Promise<JoinResult>>(async (request) => {
  const who = await requireCaller(request);
  const uid = who.uid;
  const store = db();
  const membershipRef = store.doc(membershipPath(uid));
  const nodeRef = store.collection(kTree).doc(uid);
  const [membership, node] = await store.getAll(membershipRef, nodeRef);
  if (membership.exists) {
    return alreadyJoined(membership, node);
  }
  const user = await getAuth(adminApp()).getUser(uid);
  if (!user.providerData.some((p) => p.providerId === "password" || p.providerId === "google.com")) {
    fail("failed-precondition", "no-provider", "Link a password or a Google sign-in first.");
  }

  return decide("link-busy", async (tx) => {
    const seatRef = store.collection(kSeats).doc(uid);
    const [again, seat] = await tx.getAll(membershipRef, seatRef);
    if (again.exists) {
      return alreadyJoined(again, await tx.get(nodeRef));
    }
    const now = Date.now();
    if (!seat.exists || !seatIsLive(seat, now)) {
      fail("failed-precondition", "seat-expired", "The seat ran out before joining finished.");
    }
    const inviterUid = String(seat.get("inviterUid"));
    const linkRef = store.doc(linkPath(inviterUid, String(seat.get("linkId"))));
    const [linkDoc, inviterNode, inviterProfile] = await tx.getAll(
      linkRef, store.collection(kTree).doc(inviterUid), store.doc(profilePath(inviterUid)));
    if (!linkDoc.exists || linkRecord(linkDoc).revokedAt !== null) {
      fail("failed-precondition", "revoked", "The invite link was turned off.");
    }
    const root = linkRecord(linkDoc).anonymous;
    const joinedAt = Timestamp.fromMillis(now);
    const result: JoinResult = { depth: root ? 0 : depthOf(inviterNode) + 1, alreadyMember: false };
    const record: Record<string, unknown> = { joinedAt, isAdmin: false };
    if (!root) {
      result.invitedByUid = record.invitedByUid = inviterUid;
      const name = await displayNameOf(inviterUid, inviterProfile);
      if (name) result.invitedByName = record.invitedByName = name;
    }
    tx.create(membershipRef, record);
    tx.set(nodeRef, {
      uid, invitedByUid: root ? null : inviterUid, linkId: linkDoc.id, depth: result.depth, counted: !root, joinedAt,
    });
    tx.update(linkRef, { uses: Math.trunc(Number(linkDoc.get("uses") ?? 0)) + 1, lastJoinAt: joinedAt });
    tx.delete(seatRef);
    return result;
  });
});

// Removes an account that never gained a sign-in method of its own and never became a member.
async function removePlaceholder(uid: string): Promise<void> {
  const auth = getAuth(adminApp());
  try {
    const user = await auth.getUser(uid);
    if (user.providerData.length > 0 || (await db().doc(membershipPath(uid)).get()).exists) return;
    await auth.deleteUser(uid);
  } catch (e) {
    if ((e as { code?: string }).code !== "auth/user-not-found") throw e;
  }
}

// {} -> {"released": bool}: the signed-in account gives its seat up; a placeholder account goes with it.
export const abandonInviteSignup = onCall<unknown, Promise<{ released: boolean }>>(async (request) => {
  const who = await requireCaller(request);
  const seatRef = db().collection(kSeats).doc(who.uid);
  const released = await decide("link-busy", async (tx) => {
    const seat = await tx.get(seatRef);
    if (!seat.exists) return false;
    tx.delete(seatRef);
    return true;
  });
  await removePlaceholder(who.uid);
  return { released };
});

// Seats whose time ran out, and their placeholder accounts, at most `most` of them. Run before each new
// seat and every hour.
export async function sweepAbandonedSignups(most: number): Promise<number> {
  const store = db();
  const stale = await store.collection(kSeats).where("expiresAt", "<=", Timestamp.now()).limit(most).get();
  let removed = 0;
  for (const seat of stale.docs) {
    const gone = await store.runTransaction(async (tx) => {
      const now = await tx.get(seat.ref);
      if (!now.exists || seatIsLive(now, Date.now())) return false;
      tx.delete(seat.ref);
      return true;
    });
    if (gone) {
      removed += 1;
      await removePlaceholder(seat.id);
    }
  }
  return removed;
}

export const sweepInviteSignups = onSchedule("every 60 minutes", async () => {
  while ((await sweepAbandonedSignups(200)) === 200);
});
