// E-mailing one of the member's working links to an address: at most 20 invite e-mails a member a day (UTC)
// and one a day to the same address. The e-mail goes into inviteMail, the backend's outgoing mail, which
// `scripts/backend mail` lists locally.
import { Timestamp } from "firebase-admin/firestore";
import { onCall } from "firebase-functions/v2/https";

import { requestedEmail } from "../accounts/mail";
import { normalisedEmail, sha256Hex } from "../accounts/records";
import { requireCaller } from "../shared/caller";
import { webDomain } from "../shared/web_domain";
import { fail, payloadObject } from "../shared/failure";
import { db, decide, displayNameOf, kLimits, kMail, linkPath, linkRecord, requireLinkId, requireMember, stateAt } from "./records";

export const kInviteMailsPerDay = 20;

// {"linkId", "email"} -> {"sent": true}.
export const sendInviteEmail = onCall<unknown, Promise<{ sent: true }>>(async (request) => {
  const member = await requireMember(await requireCaller(request), true);
  const linkId = requireLinkId(payloadObject(request).linkId);
  const to = normalisedEmail(requestedEmail(request));
  const store = db();
  const linkRef = store.doc(linkPath(member.uid, linkId));
  const limitRef = store.collection(kLimits).doc(`mail-${member.uid}`);
  const fromName = (await displayNameOf(member.uid, member.profile)) ?? "A member";
  const domain = webDomain();

  await decide("rate-limited", async (tx) => {
    const [link, sent] = await tx.getAll(linkRef, limitRef);
    if (!link.exists) {
      fail("not-found", "invalid-link-id", "There is no such link.");
    }
    const now = Date.now();
    const record = linkRecord(link);
    if (stateAt(record, now) !== "active") {
      fail("failed-precondition", "link-inactive", "The link no longer works.");
    }
    const day = new Date(now).toISOString().slice(0, 10);
    const today = sent.get("day") === day;
    const count = today ? Number(sent.get("count") ?? 0) : 0;
    const addresses: string[] = today ? (sent.get("addresses") ?? []) : [];
    const address = sha256Hex(to);
    if (addresses.includes(address)) {
      fail("resource-exhausted", "recently-emailed", "An invite went to this address today already.");
    }
    if (count >= kInviteMailsPerDay) {
      fail("resource-exhausted", "daily-limit", "20 invites were e-mailed today.");
    }
    tx.set(limitRef, { day, count: count + 1, addresses: [...addresses, address] });
    const url = `https://${domain}/invite/${record.token}`;
    tx.create(store.collection(kMail).doc(), {
      to, fromUid: member.uid, linkId, url, location: `/invite/${record.token}`,
      subject: `${fromName} invited you to Larkspan`,
      text: `${fromName} invited you to join Larkspan, a private network for people who know each other.\n\n` +
        `Join with this link (it works until ${new Date(record.expiresAt).toUTCString()}):\n${url}\n`,
      sentAt: Timestamp.fromMillis(now),
    });
  });
  return { sent: true };
});
