// Requests, answers, removals and blocks. Each decision reads both sides and writes them in one transaction,
// so two people acting on each other at once always leave a consistent pair of documents.
import { type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";
import { onCall } from "firebase-functions/v2/https";

import { requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { db, membershipPath } from "../accounts/records";
import {
  blockPath, connectionPath, countToday, isPending, now, type Relationship, requestId, requestPath, requireConnectingMember,
  requireOtherUid, requireRequestId, requireSource, type Source, standingIn,
} from "./records";

export const kRequestsPerDay = 50;

type Ack = { ok: true };
const ack: Ack = { ok: true };

// Writes the connection on both sides.
export function connect(tx: Transaction, a: string, b: string, source: Source): void {
  const since = now();
  tx.set(db().doc(connectionPath(a, b)), { otherUid: b, since, source });
  tx.set(db().doc(connectionPath(b, a)), { otherUid: a, since, source });
}

// Ends a pending request so that neither side lists it any more.
function withdraw(tx: Transaction, request: DocumentSnapshot, status: "declined" | "cancelled"): void {
  if (isPending(request)) {
    tx.update(request.ref, { status, senderVisible: false, updatedAt: now() });
  }
}

// Makes (or renews) the pending request from -> to, unless they are blocked, connected or already asked.
// Shared with the claiming of e-mail invitations. Reads everything before it writes.
export async function requestIn(
  tx: Transaction, from: string, to: string, source: Source, dailyKey: string | null,
): Promise<{ requestId: string; relationship: Relationship }> {
  const store = db();
  const [target] = await tx.getAll(store.doc(membershipPath(to)));
  const standing = await standingIn(tx, from, to);
  if (!target.exists || standing.blocked) {
    fail("failed-precondition", "unavailable", "This person is unavailable.");
  }
  const id = requestId(from, to);
  if (standing.connected) return { requestId: id, relationship: "connected" };
  if (isPending(standing.incoming)) return { requestId: standing.incoming.id, relationship: "incoming" };
  if (isPending(standing.outgoing)) return { requestId: id, relationship: "outgoing" };
  if (dailyKey) await countToday(tx, dailyKey, kRequestsPerDay);
  const at = now();
  tx.set(store.doc(requestPath(id)), {
    fromUid: from, toUid: to, status: "pending", source, senderVisible: true, createdAt: at, updatedAt: at,
  });
  return { requestId: id, relationship: "outgoing" };
}

// {"toUid", "source"} -> {"requestId", "relationship"}. Asking again while a request waits answers with it.
export const sendConnectionRequest = onCall<unknown, Promise<{ requestId: string; relationship: Relationship }>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const payload = payloadObject(request);
  const to = requireOtherUid(payload.toUid, member.uid);
  const source = requireSource(payload.source);
  return db().runTransaction((tx) => requestIn(tx, member.uid, to, source, `requests-${member.uid}`));
});

// The request the caller is party to on the named side, or "invalid-request"; "not-pending" once answered.
async function pendingRequest(tx: Transaction, id: string, uid: string, side: "fromUid" | "toUid"): Promise<DocumentSnapshot> {
  const request = await tx.get(db().doc(requestPath(id)));
  if (!request.exists || request.get(side) !== uid) {
    fail("not-found", "invalid-request", "There is no such request.");
  }
  if (!isPending(request)) {
    fail("failed-precondition", "not-pending", "The request is no longer waiting.");
  }
  return request;
}

// {"requestId", "accept"} -> {"ok": true}. Only the recipient answers.
export const respondToRequest = onCall<unknown, Promise<Ack>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const payload = payloadObject(request);
  const id = requireRequestId(payload.requestId);
  if (typeof payload.accept !== "boolean") {
    fail("invalid-argument", "invalid-request", "accept must be a bool.");
  }
  const accept = payload.accept;
  await db().runTransaction(async (tx) => {
    const pending = await pendingRequest(tx, id, member.uid, "toUid");
    const from = String(pending.get("fromUid"));
    const standing = await standingIn(tx, member.uid, from);
    if (accept && standing.blocked) {
      fail("failed-precondition", "unavailable", "This person is unavailable.");
    }
    tx.update(pending.ref, { status: accept ? "accepted" : "declined", updatedAt: now() });
    if (accept) {
      connect(tx, member.uid, from, pending.get("source") === "email" ? "email" : "contacts");
      // A crossing request the other way is settled by the same answer.
      withdraw(tx, standing.outgoing, "cancelled");
    }
  });
  return ack;
});

// {"requestId"} -> {"ok": true}. Only the sender cancels.
export const cancelConnectionRequest = onCall<unknown, Promise<Ack>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const id = requireRequestId(payloadObject(request).requestId);
  await db().runTransaction(async (tx) => {
    const pending = await pendingRequest(tx, id, member.uid, "fromUid");
    withdraw(tx, pending, "cancelled");
  });
  return ack;
});

// {"otherUid"} -> {"ok": true}. Removing a connection that is not there is no failure.
export const removeConnection = onCall<unknown, Promise<Ack>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const other = requireOtherUid(payloadObject(request).otherUid, member.uid);
  await db().runTransaction(async (tx) => {
    await standingIn(tx, member.uid, other);
    tx.delete(db().doc(connectionPath(member.uid, other)));
    tx.delete(db().doc(connectionPath(other, member.uid)));
  });
  return ack;
});

// {"otherUid"} -> {"ok": true}. A block ends the connection and every waiting request, both ways.
export const blockPerson = onCall<unknown, Promise<Ack>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const other = requireOtherUid(payloadObject(request).otherUid, member.uid);
  await db().runTransaction(async (tx) => {
    const standing = await standingIn(tx, member.uid, other);
    const ref = db().doc(blockPath(member.uid, other));
    const [existing] = await tx.getAll(ref);
    if (!existing.exists) tx.set(ref, { otherUid: other, createdAt: now() });
    tx.delete(db().doc(connectionPath(member.uid, other)));
    tx.delete(db().doc(connectionPath(other, member.uid)));
    withdraw(tx, standing.outgoing, "cancelled");
    withdraw(tx, standing.incoming, "declined");
  });
  return ack;
});

// {"otherUid"} -> {"ok": true}. Unblocking does not reconnect.
export const unblockPerson = onCall<unknown, Promise<Ack>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const other = requireOtherUid(payloadObject(request).otherUid, member.uid);
  await db().doc(blockPath(member.uid, other)).delete();
  return ack;
});
