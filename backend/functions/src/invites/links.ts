// A member's invite links and allowance. A personal link admits at most the invites available when it is
// made; what counts against the allowance is people who joined through personal links in the last six
// months, and people joining now hold theirs until they finish or their seat runs out. Anonymous group
// links are the administrator's, outside the allowance.
import { Timestamp } from "firebase-admin/firestore";
import { onCall } from "firebase-functions/v2/https";

import { requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import {
  allowanceIn, db, decide, kActiveLinkLimit, kLinkLifetimeMs, kMaxGroupCap, kMaxPersonalCap, kTokens, linkJson,
  linkPath, linkRecord, linksPath, newToken, requireLinkId, requireMember, stateAt, tokenHash,
} from "./records";

// {} -> {"limit", "used", "remaining", "reserved", "available", "nextInviteAt"}; nextInviteAt is ISO-8601 text,
// or null while no invite is used.
export const getInviteAllowance = onCall<unknown, Promise<Record<string, unknown>>>(async (request) => {
  const member = await requireMember(await requireCaller(request), false);
  const now = Date.now();
  const allowance = await db().runTransaction((tx) => allowanceIn(tx, member.uid, now), { readOnly: true });
  return { ...allowance, nextInviteAt: allowance.nextInviteAt === null ? null : new Date(allowance.nextInviteAt).toISOString() };
});

function requireCap(cap: unknown, most: number): number {
  if (typeof cap !== "number" || !Number.isSafeInteger(cap) || cap < 1 || cap > most) {
    fail("invalid-argument", "invalid-cap", "cap must be a whole number within the available invites.");
  }
  return cap;
}

// {"linkId", "cap", "anonymous"?: true} -> {"link": the link}. The link id is the client's, so a repeat of a
// create that went through answers with the link it made.
export const createInviteLink = onCall<unknown, Promise<{ link: Record<string, unknown> }>>(async (request) => {
  const member = await requireMember(await requireCaller(request), true);
  const payload = payloadObject(request);
  const linkId = requireLinkId(payload.linkId);
  if (payload.anonymous !== undefined && typeof payload.anonymous !== "boolean") {
    fail("invalid-argument", "invalid-payload", "anonymous must be a bool.");
  }
  const anonymous = payload.anonymous === true;
  if (anonymous && member.membership.get("isAdmin") !== true) {
    fail("permission-denied", "not-admin", "Only the administrator makes group links.");
  }
  const cap = requireCap(payload.cap, anonymous ? kMaxGroupCap : kMaxPersonalCap);

  const store = db();
  const uid = member.uid;
  const ref = store.doc(linkPath(uid, linkId));
  const link = await decide("invite-busy", async (tx) => {
    const now = Date.now();
    const [existing, links] = await Promise.all([tx.get(ref), tx.get(store.collection(linksPath(uid)))]);
    if (existing.exists) {
      return linkRecord(existing);
    }
    const active = links.docs.filter((d) => stateAt(linkRecord(d), now) === "active").length;
    if (active >= kActiveLinkLimit) {
      fail("resource-exhausted", "too-many-links", "Turn a link off to make another.");
    }
    if (!anonymous) {
      const allowance = await allowanceIn(tx, uid, now);
      if (allowance.remaining === 0) {
        fail("resource-exhausted", "invite-limit", "The invites of the last six months are used.");
      }
      if (allowance.available === 0) {
        fail("resource-exhausted", "invite-busy", "The invites left are held by people joining now.");
      }
      if (cap > allowance.available) {
        fail("invalid-argument", "invalid-cap", "cap is above the available invites.", { available: allowance.available });
      }
    }
    const token = newToken();
    const createdAt = Timestamp.fromMillis(now);
    const expiresAt = Timestamp.fromMillis(now + kLinkLifetimeMs);
    tx.create(ref, { token, anonymous, cap, uses: 0, createdAt, expiresAt });
    tx.create(store.collection(kTokens).doc(tokenHash(token)), { uid, linkId, createdAt, expiresAt });
    return { linkId, token, anonymous, cap, uses: 0, createdAt: now, expiresAt: now + kLinkLifetimeMs, revokedAt: null, lastJoinAt: null };
  });
  return { link: linkJson(link) };
});

// {"linkId"} -> {"revoked": true}. Turning a link off twice is no failure; people holding a seat on it can no
// longer finish joining.
export const revokeInviteLink = onCall<unknown, Promise<{ revoked: true }>>(async (request) => {
  const member = await requireMember(await requireCaller(request), false);
  const linkId = requireLinkId(payloadObject(request).linkId);
  const ref = db().doc(linkPath(member.uid, linkId));
  await decide("link-busy", async (tx) => {
    const link = await tx.get(ref);
    if (!link.exists) {
      fail("not-found", "invalid-link-id", "There is no such link.");
    }
    if (link.get("revokedAt") == null) {
      tx.update(ref, { revokedAt: Timestamp.now() });
    }
  });
  return { revoked: true };
});
