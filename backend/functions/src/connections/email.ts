// Invitations by e-mail address. "inviteByEmail" keeps the invitation under the client's invite id (so a
// repeat is recognised) and, when the address is not a member's yet, mails it a personal one-person invite
// link from the member's allowance. "claimInvites", called by a member once their address is verified, turns
// the invitations sent to that address into connection requests from the people who sent them.
import { Timestamp } from "firebase-admin/firestore";
import { getAuth } from "firebase-admin/auth";
import { HttpsError, onCall } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { requireCaller } from "../shared/caller";
import { webDomain } from "../shared/web_domain";
import { fail, payloadObject } from "../shared/failure";
import { membershipPath, normalisedEmail, sha256Hex } from "../accounts/records";
import {
  allowanceIn, decide, kActiveLinkLimit, kLinkLifetimeMs, kMail, kTokens, linkPath, linkRecord, linksPath, newToken, stateAt,
  tokenHash,
} from "../invites/records";
import { db, kConnectionLimits, kEmailInvites, requireConnectingMember } from "./records";
import { requestIn } from "./requests";

export const kEmailInvitesPerDay = 20;

const kEmailShape = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;
const kInviteIdShape = /^[A-Za-z0-9]{20}$/;

async function memberUidOf(email: string): Promise<string | null> {
  try {
    const user = await getAuth(adminApp()).getUserByEmail(email);
    return user.emailVerified ? user.uid : null;
  } catch {
    return null;
  }
}

// {"email", "inviteId"} -> {"queued": true}. The answer is the same whether or not the address is a
// member's, so it tells the sender nothing about who is on the network.
export const inviteByEmail = onCall<unknown, Promise<{ queued: true }>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const payload = payloadObject(request);
  const email = typeof payload.email === "string" ? normalisedEmail(payload.email) : "";
  if (!kEmailShape.test(email) || [...email].length > 254) {
    fail("invalid-argument", "invalid-email", "email must be an e-mail address.");
  }
  if (typeof payload.inviteId !== "string" || !kInviteIdShape.test(payload.inviteId)) {
    fail("invalid-argument", "invalid-invite-id", "inviteId must be 20 letters or digits.");
  }
  const inviteId = payload.inviteId;
  const uid = member.uid;
  const emailHash = sha256Hex(email);
  const existingUid = await memberUidOf(email);
  const fromName = String(member.profile.get("displayName"));
  const domain = webDomain();
  const store = db();

  await decide("invite-busy", async (tx) => {
    const inviteRef = store.collection(kEmailInvites).doc(inviteId);
    const limitRef = store.collection(kConnectionLimits).doc(`email-${uid}`);
    const [invite, sent] = await tx.getAll(inviteRef, limitRef);
    if (invite.exists) {
      if (invite.get("fromUid") === uid && invite.get("emailHash") === emailHash) return;
      fail("invalid-argument", "invalid-invite-id", "This invite id is taken.");
    }
    const nowMs = Date.now();
    const day = new Date(nowMs).toISOString().slice(0, 10);
    const today = sent.get("day") === day;
    const count = today ? Number(sent.get("count") ?? 0) : 0;
    const addresses: string[] = today ? (sent.get("addresses") ?? []) : [];
    if (addresses.includes(emailHash)) {
      fail("resource-exhausted", "recently-emailed", "This address was invited today already.");
    }
    if (count >= kEmailInvitesPerDay) {
      fail("resource-exhausted", "daily-limit", "Today's invitations are used.");
    }
    const isMember = existingUid !== null && (await tx.get(store.doc(membershipPath(existingUid)))).exists;
    let mail: Record<string, unknown> | null = null;
    if (!isMember) {
      const links = await tx.get(store.collection(linksPath(uid)));
      if (links.docs.filter((d) => stateAt(linkRecord(d), nowMs) === "active").length >= kActiveLinkLimit) {
        fail("resource-exhausted", "too-many-links", "Turn a link off to make another.");
      }
      const allowance = await allowanceIn(tx, uid, nowMs);
      if (allowance.remaining === 0) {
        fail("resource-exhausted", "invite-limit", "The invites of the last six months are used.");
      }
      if (allowance.available === 0) {
        fail("resource-exhausted", "invite-busy", "The invites left are held by people joining now.");
      }
      const token = newToken();
      const createdAt = Timestamp.fromMillis(nowMs);
      const expiresAt = Timestamp.fromMillis(nowMs + kLinkLifetimeMs);
      tx.create(store.doc(linkPath(uid, inviteId)), { token, anonymous: false, cap: 1, uses: 0, createdAt, expiresAt });
      tx.create(store.collection(kTokens).doc(tokenHash(token)), { uid, linkId: inviteId, createdAt, expiresAt });
      const url = `https://${domain}/invite/${token}`;
      mail = {
        to: email, fromUid: uid, linkId: inviteId, url, location: `/invite/${token}`,
        subject: `${fromName} invited you to Larkspan`,
        text: `${fromName} invited you to join Larkspan, a private network for people who know each other, and ` +
          `would like to connect with you there.\n\nJoin with this link (it works for seven days):\n${url}\n`,
        sentAt: createdAt,
      };
    }
    tx.set(limitRef, { day, count: count + 1, addresses: [...addresses, emailHash] });
    tx.create(inviteRef, { fromUid: uid, emailHash, status: "queued", createdAt: Timestamp.fromMillis(nowMs) });
    if (mail) tx.create(store.collection(kMail).doc(), mail);
  });
  return { queued: true };
});

// {} -> {"ok": true}. Each waiting invitation to the caller's verified address becomes a request from its
// sender, unless they are connected, blocked or already asked; either way it is claimed only once.
export const claimInvites = onCall<unknown, Promise<{ ok: true }>>(async (request) => {
  const who = await requireCaller(request);
  const member = await requireConnectingMember(who);
  const email = who.token.email;
  if (who.token.email_verified !== true || typeof email !== "string" || !email) {
    fail("permission-denied", "not-verified", "Confirm the e-mail address first.");
  }
  const store = db();
  const waiting = await store.collection(kEmailInvites)
    .where("emailHash", "==", sha256Hex(normalisedEmail(email))).where("status", "==", "queued").get();
  for (const invite of waiting.docs) {
    const from = invite.get("fromUid");
    const claim = (outcome: string) => ({ status: "claimed", claimedBy: member.uid, outcome, claimedAt: Timestamp.now() });
    try {
      await store.runTransaction(async (tx) => {
        const again = await tx.get(invite.ref);
        if (again.get("status") !== "queued") return;
        if (typeof from !== "string" || from === member.uid) {
          tx.update(invite.ref, claim("self"));
          return;
        }
        const made = await requestIn(tx, from, member.uid, "email", null);
        tx.update(invite.ref, claim(made.relationship));
      });
    } catch (e) {
      if (!(e instanceof HttpsError) || (e.details as { reason?: unknown } | undefined)?.reason !== "unavailable") throw e;
      await invite.ref.update(claim("unavailable"));
    }
  }
  return { ok: true };
});
