// The documents of the invitation area. Only the owner's invite links and membership record are open to the
// client (for reading); everything here is written by these functions alone.
//   users/{uid}/inviteLinks/{linkId}  { token, anonymous, cap, uses, createdAt, expiresAt, revokedAt?, lastJoinAt? }
//   inviteTokens/{sha256(token)}      { uid, linkId, createdAt, expiresAt, lastSeatAt? }: token to link
//   inviteSeats/{placeholderUid}      { uid, inviterUid, linkId, tokenHash, counted, status: "held", createdAt, expiresAt }
//   inviteTree/{uid}                  { uid, invitedByUid|null, linkId|null, depth, counted, joinedAt }: who invited whom
//   inviteMail/{id}                   { to, fromUid, linkId, url, subject, text, sentAt }: sent invite e-mails
//   inviteLimits/*                    per-network and per-member counters
import { randomBytes } from "node:crypto";

import { FieldValue, Timestamp, type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";
import { getAuth } from "firebase-admin/auth";

import { adminApp } from "../shared/admin";
import { countsAsVerified, type Caller } from "../shared/caller";
import { fail } from "../shared/failure";
import { db, membershipPath, profilePath, sha256Hex } from "../accounts/records";

export { db, membershipPath, profilePath };

export const kTokens = "inviteTokens";
export const kSeats = "inviteSeats";
export const kTree = "inviteTree";
export const kMail = "inviteMail";
export const kLimits = "inviteLimits";

export const linkPath = (uid: string, linkId: string) => `users/${uid}/inviteLinks/${linkId}`;
export const linksPath = (uid: string) => `users/${uid}/inviteLinks`;

// Invites a member may give in any six months, counting only people who joined through personal links.
export const kAllowanceLimit = 10;
export const kActiveLinkLimit = 20;
export const kMaxPersonalCap = 10000;
export const kMaxGroupCap = Number.MAX_SAFE_INTEGER;
export const kLinkLifetimeMs = 7 * 24 * 3600 * 1000;
// How long a started sign-up holds its seat.
export const kSeatLifetimeMs = 30 * 60 * 1000;

const kTokenShape = /^[A-Za-z0-9_-]{43}$/;
const kLinkIdShape = /^[A-Za-z0-9_-]{1,128}$/;

export const isTokenShape = (token: unknown): token is string => typeof token === "string" && kTokenShape.test(token);

// 32 random bytes: a bearer secret, stored only on the link; lookups go through its hash.
export const newToken = () => randomBytes(32).toString("base64url");
export const tokenHash = (token: string) => sha256Hex(token);

export function requireLinkId(linkId: unknown): string {
  if (typeof linkId !== "string" || !kLinkIdShape.test(linkId)) {
    fail("invalid-argument", "invalid-link-id", "linkId must be a link id.");
  }
  return linkId;
}

// The date six calendar months after the given one (UTC); the allowance window is its reverse.
export function sixMonthsAfter(ms: number): number {
  const d = new Date(ms);
  d.setUTCMonth(d.getUTCMonth() + 6);
  return d.getTime();
}
export function sixMonthsBefore(ms: number): number {
  const d = new Date(ms);
  d.setUTCMonth(d.getUTCMonth() - 6);
  return d.getTime();
}

const millis = (value: unknown): number | null => (value instanceof Timestamp ? value.toMillis() : null);

export interface LinkRecord {
  linkId: string;
  token: string;
  anonymous: boolean;
  cap: number;
  uses: number;
  createdAt: number;
  expiresAt: number;
  revokedAt: number | null;
  lastJoinAt: number | null;
}

export function linkRecord(snapshot: DocumentSnapshot): LinkRecord {
  return {
    linkId: snapshot.id,
    token: String(snapshot.get("token")),
    anonymous: snapshot.get("anonymous") === true,
    cap: Math.trunc(Number(snapshot.get("cap") ?? 0)),
    uses: Math.trunc(Number(snapshot.get("uses") ?? 0)),
    createdAt: millis(snapshot.get("createdAt")) ?? 0,
    expiresAt: millis(snapshot.get("expiresAt")) ?? 0,
    revokedAt: millis(snapshot.get("revokedAt")),
    lastJoinAt: millis(snapshot.get("lastJoinAt")),
  };
}

export type LinkState = "active" | "full" | "expired" | "revoked";

// As the client reads a link at a moment: revoked first, then expired (at the very instant too), then full.
export function stateAt(link: LinkRecord, now: number): LinkState {
  if (link.revokedAt !== null) return "revoked";
  if (now >= link.expiresAt) return "expired";
  return link.uses < link.cap ? "active" : "full";
}

// The link as callable results carry it: times as ISO-8601 text, optional times only when set.
export function linkJson(link: LinkRecord): Record<string, unknown> {
  const iso = (ms: number) => new Date(ms).toISOString();
  return {
    linkId: link.linkId,
    token: link.token,
    anonymous: link.anonymous,
    cap: link.cap,
    uses: link.uses,
    createdAt: iso(link.createdAt),
    expiresAt: iso(link.expiresAt),
    ...(link.revokedAt !== null ? { revokedAt: iso(link.revokedAt) } : {}),
    ...(link.lastJoinAt !== null ? { lastJoinAt: iso(link.lastJoinAt) } : {}),
  };
}

// A held seat still counts until its expiry; afterwards its place is free again.
export const seatIsLive = (seat: DocumentSnapshot, now: number) =>
  seat.get("status") === "held" && (millis(seat.get("expiresAt")) ?? 0) > now;

export interface Allowance {
  limit: number;
  used: number;
  remaining: number;
  reserved: number;
  available: number;
  nextInviteAt: number | null;
}

// The member's allowance, read inside the transaction that decides on it.
export async function allowanceIn(tx: Transaction, uid: string, now: number): Promise<Allowance> {
  const store = db();
  const [joins, seats] = await Promise.all([
    tx.get(store.collection(kTree).where("invitedByUid", "==", uid)),
    tx.get(store.collection(kSeats).where("inviterUid", "==", uid)),
  ]);
  const windowStart = sixMonthsBefore(now);
  const counted = joins.docs
    .filter((j) => j.get("counted") === true)
    .map((j) => millis(j.get("joinedAt")) ?? 0)
    .filter((at) => at > windowStart);
  const used = counted.length;
  const reserved = seats.docs.filter((s) => s.get("counted") === true && seatIsLive(s, now)).length;
  const remaining = Math.max(0, kAllowanceLimit - used);
  return {
    limit: kAllowanceLimit,
    used,
    remaining,
    reserved,
    available: Math.max(0, remaining - reserved),
    nextInviteAt: used > 0 ? sixMonthsAfter(Math.min(...counted)) : null,
  };
}

// The name the network knows a member by: the profile's, else the account's.
export async function displayNameOf(uid: string, profile: DocumentSnapshot): Promise<string | null> {
  const name = profile.get("displayName");
  if (typeof name === "string" && name) return name;
  try {
    return (await getAuth(adminApp()).getUser(uid)).displayName ?? null;
  } catch {
    return null;
  }
}

// Runs a transaction that decides for people acting at once; when it cannot settle for contention, the
// caller is told to try again shortly with the given reason.
export async function decide<T>(busyReason: string, body: (tx: Transaction) => Promise<T>): Promise<T> {
  try {
    return await db().runTransaction(body, { maxAttempts: 20 });
  } catch (e) {
    const code = (e as { code?: unknown }).code;
    if (code === 10 || code === "aborted") {
      fail("unavailable", busyReason, "Too many people are acting on this at once; try again shortly.");
    }
    throw e;
  }
}

// One count against a per-network or per-member window. Not transactional: a burst may overshoot the limit by
// the requests in flight, never undercount.
export async function countAgainst(key: string, windowMs: number, limit: number): Promise<boolean> {
  const bucket = Math.floor(Date.now() / windowMs);
  const ref = db().collection(kLimits).doc(`${sha256Hex(key)}-${bucket}`);
  await ref.set({ count: FieldValue.increment(1), windowEndsAt: Timestamp.fromMillis((bucket + 1) * windowMs) }, { merge: true });
  const count = Number((await ref.get()).get("count") ?? 0);
  return count <= limit;
}

export interface Member {
  uid: string;
  membership: DocumentSnapshot;
  profile: DocumentSnapshot;
}

// The caller as an inviting member: signed in, a member and, where inviting needs it, verified with a profile
// name. Checked before anything else is read.
export async function requireMember(who: Caller, inviting: boolean): Promise<Member> {
  const [membership, profile] = await db().getAll(db().doc(membershipPath(who.uid)), db().doc(profilePath(who.uid)));
  if (!membership.exists) {
    fail("permission-denied", "not-member", "Only members can invite people.");
  }
  if (inviting && !countsAsVerified(who.token)) {
    fail("permission-denied", "not-verified", "Confirm the e-mail address first.");
  }
  const name = profile.get("displayName");
  if (inviting && (typeof name !== "string" || !name)) {
    fail("failed-precondition", "no-profile", "Add a name to the profile first.");
  }
  return { uid: who.uid, membership, profile };
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs `body` while holding a short lease on `key`, so that people acting on one link at once take turns
// instead of piling up on the transaction's locks (the local emulator resolves such pile-ups only by lock
// time-outs). The lease is only a courtesy: the transaction inside still decides, and after `waitMs` the
// body runs without it. A lease left by a crashed call lapses after `leaseMs`.
export async function takingTurns<T>(key: string, body: () => Promise<T>, waitMs = 20000, leaseMs = 5000): Promise<T> {
  const ref = db().collection(kLimits).doc(`turn-${sha256Hex(key)}`);
  const giveUpAt = Date.now() + waitMs;
  let held = false;
  while (!held && Date.now() < giveUpAt) {
    try {
      await ref.create({ until: Timestamp.fromMillis(Date.now() + leaseMs) });
      held = true;
    } catch (e) {
      if ((e as { code?: unknown }).code !== 6) throw e; // 6: already exists
      const lease = await ref.get();
      const until = lease.get("until");
      if (lease.exists && until instanceof Timestamp && until.toMillis() < Date.now()) {
        await ref.delete({ lastUpdateTime: lease.updateTime }).catch(() => undefined);
      } else {
        await sleep(10 + Math.random() * 30);
      }
    }
  }
  try {
    return await body();
  } finally {
    if (held) await ref.delete().catch(() => undefined);
  }
}
