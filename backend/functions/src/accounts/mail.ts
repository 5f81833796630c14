// The account e-mails: a password-reset link and an address-confirmation link. The links themselves are made
// and mailed by the authentication service (its out-of-band codes); these functions decide whether a link
// may be sent: 60 seconds between links to one address, at most 10 links to one address per day (UTC), and
// at most 20 requests an hour from one caller (the account, or the address of a signed-out caller).
import { Timestamp } from "firebase-admin/firestore";
import { applicationDefault } from "firebase-admin/app";
import { getAuth } from "firebase-admin/auth";
import { onCall, type CallableRequest } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { caller, requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { db, kMailLimits, normalisedEmail, sha256Hex } from "./records";

export const kCooldownMs = 60 * 1000;
export const kDailyLinks = 10;
export const kCallerWindowMs = 60 * 60 * 1000;
export const kCallerRequests = 20;

const kEmailShape = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;
const kMaxEmailLength = 254;

type Refusal = "cooldown" | "daily-limit" | "rate-limited";

const kRefusalMessages: Record<Refusal, string> = {
  "cooldown": "A link was sent to this address less than a minute ago.",
  "daily-limit": "This address has had 10 links today.",
  "rate-limited": "Too many requests; try again later.",
};

// Counts the request against its caller and, unless refused, a link against the address. One transaction,
// so concurrent requests cannot both pass a limit. A refused request still counts for its caller; only a
// link that may be sent counts for the address.
async function reserveLink(address: string, callerKey: string): Promise<void> {
  const store = db();
  const addressRef = store.collection(kMailLimits).doc(`address-${sha256Hex(address)}`);
  const callerRef = store.collection(kMailLimits).doc(`caller-${sha256Hex(callerKey)}`);
  const refusal = await store.runTransaction(async (tx): Promise<Refusal | null> => {
    const [sent, asked] = await tx.getAll(addressRef, callerRef);
    const now = Date.now();

    let windowStart = (asked.get("windowStart") as Timestamp | undefined)?.toMillis();
    let requests = Number(asked.get("requests") ?? 0);
    if (windowStart === undefined || now - windowStart >= kCallerWindowMs || now < windowStart) {
      windowStart = now;
      requests = 0;
    }
    requests += 1;
    tx.set(callerRef, { windowStart: Timestamp.fromMillis(windowStart), requests });
    if (requests > kCallerRequests) {
      return "rate-limited";
    }

    const day = new Date(now).toISOString().slice(0, 10);
    const linksToday = sent.get("day") === day ? Number(sent.get("links") ?? 0) : 0;
    if (linksToday >= kDailyLinks) {
      return "daily-limit";
    }
    const last = (sent.get("lastSentAt") as Timestamp | undefined)?.toMillis();
    if (last !== undefined && now - last < kCooldownMs && now >= last) {
      return "cooldown";
    }
    tx.set(addressRef, { day, links: linksToday + 1, lastSentAt: Timestamp.fromMillis(now) });
    return null;
  });
  if (refusal) {
    fail("resource-exhausted", refusal, kRefusalMessages[refusal]);
  }
}

function projectId(): string {
  const id = adminApp().options.projectId ?? process.env.GCLOUD_PROJECT;
  if (!id) {
    fail("internal", "no-project", "The project is not known.");
  }
  return id;
}

// accounts:sendOobCode of the authentication service as the administrator: the service makes the code and
// mails the link (the emulator keeps it in its list of codes instead).
async function sendOobCode(body: Record<string, unknown>): Promise<{ ok: true } | { ok: false; error: string }> {
  const emulator = process.env.FIREBASE_AUTH_EMULATOR_HOST;
  const base = emulator ? `http://${emulator}/identitytoolkit.googleapis.com` : "https://identitytoolkit.googleapis.com";
  const bearer = emulator ? "owner" : (await applicationDefault().getAccessToken()).access_token;
  let reply: Response;
  try {
    reply = await fetch(`${base}/v1/projects/${projectId()}/accounts:sendOobCode`, {
      method: "POST",
      headers: { "content-type": "application/json", "authorization": `Bearer ${bearer}` },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(10000),
    });
  } catch {
    fail("internal", "mail-failed", "The link could not be sent.");
  }
  if (reply.ok) {
    return { ok: true };
  }
  const answer = (await reply.json().catch(() => ({}))) as { error?: { message?: string } };
  // The service's message starts with its code, sometimes followed by " : " and an explanation.
  return { ok: false, error: (answer.error?.message ?? "").split(" ")[0] };
}

function mailFailure(error: string): never {
  if (error === "INVALID_EMAIL") {
    fail("invalid-argument", "invalid-email", "That is not an e-mail address.");
  }
  if (error === "TOO_MANY_ATTEMPTS_TRY_LATER" || error === "RESET_PASSWORD_EXCEED_LIMIT") {
    fail("resource-exhausted", "rate-limited", kRefusalMessages["rate-limited"]);
  }
  fail("internal", "mail-failed", "The link could not be sent.");
}

// The payload's "email", trimmed, when it has the shape of an address; otherwise an "invalid-email" failure.
export function requestedEmail(request: CallableRequest<unknown>): string {
  const { email } = payloadObject(request);
  if (typeof email !== "string") {
    fail("invalid-argument", "invalid-email", "email must be an e-mail address.");
  }
  const address = email.trim();
  if (address.length > kMaxEmailLength || !kEmailShape.test(address)) {
    fail("invalid-argument", "invalid-email", "That is not an e-mail address.");
  }
  return address;
}

// {"email": text} -> {"accepted": true}. Works signed out. The answer is the same whether or not the address
// has an account, so it tells nobody which addresses do.
export const requestPasswordReset = onCall<unknown, Promise<{ accepted: true }>>(async (request) => {
  const who = await caller(request);
  const email = requestedEmail(request);
  const callerKey = who ? `uid:${who.uid}` : `ip:${request.rawRequest.ip ?? "unknown"}`;
  await reserveLink(normalisedEmail(email), callerKey);
  const sent = await sendOobCode({ requestType: "PASSWORD_RESET", email });
  if (!sent.ok && sent.error !== "EMAIL_NOT_FOUND") {
    mailFailure(sent.error);
  }
  return { accepted: true };
});

// {} -> {"sent": bool}: a link that confirms the signed-in account's address; false (and no mail) when the
// address is confirmed already.
export const sendVerificationEmail = onCall<unknown, Promise<{ sent: boolean }>>(async (request) => {
  const who = await requireCaller(request);
  const user = await getAuth(adminApp()).getUser(who.uid);
  if (!user.email) {
    fail("failed-precondition", "invalid-email", "The account has no e-mail address.");
  }
  if (user.emailVerified) {
    return { sent: false };
  }
  await reserveLink(normalisedEmail(user.email), `uid:${who.uid}`);
  const sent = await sendOobCode({ requestType: "VERIFY_EMAIL", idToken: who.rawToken });
  if (!sent.ok) {
    mailFailure(sent.error);
  }
  return { sent: true };
});
