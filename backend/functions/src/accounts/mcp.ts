// Approval of an AI service's request to connect to a member's account. The service's authorization
// server files each request in mcpAuthorizationRequests/{requestId} (server-only):
//   { clientName, redirectUri, state, status: "pending", createdAt, expiresAt }
// A member then allows it, which issues a one-time authorization code, or declines it. Either answer is
// given once; an answered or expired request is refused with failed-precondition.
import { randomBytes } from "node:crypto";

import { Timestamp, type DocumentSnapshot, type Transaction } from "firebase-admin/firestore";
import { onCall, type CallableRequest } from "firebase-functions/v2/https";

import { requireCaller, countsAsVerified } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { db, kMcpCodes, kMcpRequests, membershipPath, sha256Hex } from "./records";

// How long an issued code may be exchanged.
export const kCodeLifetimeMs = 5 * 60 * 1000;

const kRequestId = /^[A-Za-z0-9_-]{1,128}$/;

// The caller must be a verified member; gives the uid and the request id of the payload.
async function memberRequest(request: CallableRequest<unknown>): Promise<{ uid: string; requestId: string }> {
  const who = await requireCaller(request);
  if (!countsAsVerified(who.token)) {
    fail("permission-denied", "unverified", "Confirm your e-mail address first.");
  }
  const { requestId } = payloadObject(request);
  if (typeof requestId !== "string" || !kRequestId.test(requestId)) {
    fail("invalid-argument", "invalid-request-id", "requestId must be a request id.");
  }
  if (!(await db().doc(membershipPath(who.uid)).get()).exists) {
    fail("permission-denied", "not-member", "Only members may approve connections.");
  }
  return { uid: who.uid, requestId };
}

interface PendingRequest {
  clientName: string;
  redirectUri: string;
  state: string;
}

function pending(snapshot: DocumentSnapshot): PendingRequest {
  if (!snapshot.exists) {
    fail("not-found", "request-not-found", "There is no such connection request.");
  }
  const expiresAt = snapshot.get("expiresAt");
  if (!(expiresAt instanceof Timestamp) || expiresAt.toMillis() <= Date.now()) {
    fail("failed-precondition", "request-expired", "This connection request has expired.");
  }
  if (snapshot.get("status") !== "pending") {
    fail("failed-precondition", "request-answered", "This connection request was answered already.");
  }
  const [clientName, redirectUri, state] = ["clientName", "redirectUri", "state"].map((k) => snapshot.get(k));
  if (typeof clientName !== "string" || typeof redirectUri !== "string" || typeof state !== "string") {
    fail("failed-precondition", "request-malformed", "This connection request cannot be answered.");
  }
  return { clientName, redirectUri, state };
}

// Reads the request and answers it in one transaction, so that two answers cannot both pass.
async function answer<T>(requestId: string, write: (tx: Transaction, request: PendingRequest) => T): Promise<T> {
  const store = db();
  const ref = store.collection(kMcpRequests).doc(requestId);
  return store.runTransaction(async (tx) => write(tx, pending(await tx.get(ref))));
}

// {"requestId"} -> {"clientName", "redirectUri"}. The address lets the member see where the answer goes.
export const getMcpAuthorizationDetails = onCall<unknown, Promise<{ clientName: string; redirectUri: string }>>(
  async (request) => {
    const { requestId } = await memberRequest(request);
    const { clientName, redirectUri } = pending(await db().collection(kMcpRequests).doc(requestId).get());
    return { clientName, redirectUri };
  });

// {"requestId"} -> {"redirectUri", "state", "code"}. The code is kept only as its hash.
export const approveMcpAuthorization = onCall<unknown, Promise<{ redirectUri: string; state: string; code: string }>>(
  async (request) => {
    const { uid, requestId } = await memberRequest(request);
    const code = randomBytes(32).toString("base64url");
    const store = db();
    return answer(requestId, (tx, pendingRequest) => {
      const now = Timestamp.now();
      tx.update(store.collection(kMcpRequests).doc(requestId), { status: "approved", uid, answeredAt: now });
      tx.create(store.collection(kMcpCodes).doc(sha256Hex(code)), {
        requestId, uid, clientName: pendingRequest.clientName, redirectUri: pendingRequest.redirectUri,
        createdAt: now, expiresAt: Timestamp.fromMillis(now.toMillis() + kCodeLifetimeMs), used: false,
      });
      return { redirectUri: pendingRequest.redirectUri, state: pendingRequest.state, code };
    });
  });

// {"requestId"} -> {"redirectUri", "state"}.
export const declineMcpAuthorization = onCall<unknown, Promise<{ redirectUri: string; state: string }>>(
  async (request) => {
    const { uid, requestId } = await memberRequest(request);
    const store = db();
    return answer(requestId, (tx, pendingRequest) => {
      tx.update(store.collection(kMcpRequests).doc(requestId), { status: "declined", uid, answeredAt: Timestamp.now() });
      return { redirectUri: pendingRequest.redirectUri, state: pendingRequest.state };
    });
  });
