// The accounts area's callable functions against the running local backend, each result and each failure
// the client reads, and the scripts/backend commands that go with them (mail, mcp-request).
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { beforeEach, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const sha256 = (text) => createHash("sha256").update(text).digest("hex");
const refused = (reply, code, reason) => {
  assert.equal(reply.code, code, JSON.stringify(reply.error ?? reply.result));
  assert.equal(reply.reason, reason);
};

// The links `scripts/backend mail` lists: { mode, email, location, link }.
async function mail(email) {
  const run = await b.backendScript("mail", ...(email ? [email] : []));
  assert.equal(run.code, 0, run.stderr);
  return run.stdout.split("\n").filter(Boolean).map((line) => {
    const [mode, to, location, link] = line.split("\t");
    return { mode, email: to, location, link, oobCode: new URLSearchParams(location.split("?")[1]).get("oobCode") };
  });
}

const identity = (path, body) => b.send(`${b.urls.auth}/identitytoolkit.googleapis.com/v1/${path}?key=local`, { method: "POST", body });

beforeEach(() => b.wipe());

describe("requestPasswordReset", () => {
  test("signed out, the link arrives and sets a new password", async () => {
    await b.signUp("ann@larkspan.test");
    const reply = await b.call("requestPasswordReset", { email: "ann@larkspan.test" });
    assert.deepEqual(reply.result, { accepted: true });
    const links = await mail("ann@larkspan.test");
    assert.equal(links.length, 1);
    assert.equal(links[0].mode, "resetPassword");
    assert.match(links[0].location, /^\/auth\/action\?mode=resetPassword&oobCode=/);
    const reset = await identity("accounts:resetPassword", { oobCode: links[0].oobCode, newPassword: "another-horse-8" });
    assert.equal(reset.status, 200, reset.text);
    await b.signIn("ann@larkspan.test", "another-horse-8");
  });

  test("an address without an account is answered the same, and gets nothing", async () => {
    const reply = await b.call("requestPasswordReset", { email: "nobody@larkspan.test" });
    assert.deepEqual(reply.result, { accepted: true });
    assert.deepEqual(await mail("nobody@larkspan.test"), []);
  });

  test("what is no address is refused as invalid-email", async () => {
    for (const data of [{}, { email: 7 }, { email: "" }, { email: "ann" }, { email: "ann@larkspan" }, { email: "a b@c.d" }, { email: `${"a".repeat(250)}@b.cd` }]) {
      refused(await b.call("requestPasswordReset", data), "INVALID_ARGUMENT", "invalid-email");
    }
  });

  test("a second link to one address within 60 s is refused as cooldown; another address is not", async () => {
    await b.call("requestPasswordReset", { email: "ann@larkspan.test" });
    refused(await b.call("requestPasswordReset", { email: " ANN@larkspan.test" }), "RESOURCE_EXHAUSTED", "cooldown");
    assert.deepEqual((await b.call("requestPasswordReset", { email: "bob@larkspan.test" })).result, { accepted: true });
  });

  test("the eleventh link of a day to one address is refused as daily-limit; the next day counts anew", async () => {
    const doc = `mailLimits/address-${sha256("ann@larkspan.test")}`;
    const today = new Date().toISOString().slice(0, 10);
    const longAgo = new Date(Date.now() - 3600 * 1000);
    await b.writeDocument(doc, { day: today, links: 9, lastSentAt: longAgo });
    assert.deepEqual((await b.call("requestPasswordReset", { email: "ann@larkspan.test" })).result, { accepted: true });
    await b.writeDocument(doc, { day: today, links: 10, lastSentAt: longAgo });
    refused(await b.call("requestPasswordReset", { email: "ann@larkspan.test" }), "RESOURCE_EXHAUSTED", "daily-limit");
    await b.writeDocument(doc, { day: "2000-01-01", links: 10, lastSentAt: longAgo });
    assert.deepEqual((await b.call("requestPasswordReset", { email: "ann@larkspan.test" })).result, { accepted: true });
  });

  test("more than 20 requests an hour from one caller are refused as rate-limited", async () => {
    const caller = await b.signUp("caller@larkspan.test");
    for (let i = 0; i < 20; i++) {
      assert.deepEqual((await b.call("requestPasswordReset", { email: `p${i}@larkspan.test` }, caller.idToken)).result, { accepted: true }, `request ${i}`);
    }
    refused(await b.call("requestPasswordReset", { email: "p20@larkspan.test" }, caller.idToken), "RESOURCE_EXHAUSTED", "rate-limited");
    // Another caller is not held up.
    assert.deepEqual((await b.call("requestPasswordReset", { email: "p20@larkspan.test" })).result, { accepted: true });
  });
});

describe("sendVerificationEmail", () => {
  test("needs a signed-in caller", async () => {
    refused(await b.call("sendVerificationEmail", {}), "UNAUTHENTICATED", "signed-out");
  });

  test("the link confirms the address; a confirmed account gets none", async () => {
    const ann = await b.signUp("ann@larkspan.test");
    assert.deepEqual((await b.call("sendVerificationEmail", {}, ann.idToken)).result, { sent: true });
    const [link] = await mail("ann@larkspan.test");
    assert.equal(link.mode, "verifyEmail");
    const applied = await identity("accounts:update", { oobCode: link.oobCode });
    assert.equal(applied.status, 200, applied.text);
    assert.equal((await b.lookup(ann.uid)).emailVerified, true);
    assert.deepEqual((await b.call("sendVerificationEmail", {}, ann.idToken)).result, { sent: false });
  });

  test("an account without an address is refused as invalid-email", async () => {
    const anonymous = await identity("accounts:signUp", { returnSecureToken: true });
    assert.equal(anonymous.status, 200, anonymous.text);
    refused(await b.call("sendVerificationEmail", {}, anonymous.json.idToken), "FAILED_PRECONDITION", "invalid-email");
  });

  test("a second link within 60 s is refused as cooldown", async () => {
    const ann = await b.signUp("ann@larkspan.test");
    await b.call("sendVerificationEmail", {}, ann.idToken);
    refused(await b.call("sendVerificationEmail", {}, ann.idToken), "RESOURCE_EXHAUSTED", "cooldown");
  });
});

describe("syncAccount", () => {
  const sync = async (who) => {
    const reply = await b.call("syncAccount", {}, who.idToken);
    assert.equal(reply.status, 200, JSON.stringify(reply.error));
    return reply.result;
  };

  test("discoverable only as a member with a profile that allows it, by verified identities", async () => {
    const ann = await b.signUp("Ann@Larkspan.test");
    assert.deepEqual(await sync(ann), { emailVerified: false, phoneVerified: false, discoverable: false, indexedKinds: [] });
    await b.updateAccount(ann.uid, { emailVerified: true });
    assert.deepEqual(await sync(ann), { emailVerified: true, phoneVerified: false, discoverable: false, indexedKinds: [] });
    await b.writeDocument(`users/${ann.uid}/private/account`, { joinedAt: new Date() });
    assert.equal((await sync(ann)).discoverable, false, "no profile yet");
    await b.writeDocument(`users/${ann.uid}`, { displayName: "Ann", createdAt: new Date() });
    assert.deepEqual(await sync(ann), { emailVerified: true, phoneVerified: false, discoverable: true, indexedKinds: ["email"] });
    const entry = await b.readDocument(`accountIndex/${ann.uid}`);
    assert.deepEqual(entry.identityHashes, [sha256("ann@larkspan.test")]);
    assert.equal(entry.discoverable, true);
  });

  test("switching discovery off in the profile takes the account out of the index", async () => {
    const ann = await b.member("ann@larkspan.test");
    await b.writeDocument(`users/${ann.uid}`, { displayName: "Ann", createdAt: new Date(), discoverableByContacts: true });
    await sync(ann);
    const off = await b.commit(ann.idToken, `users/${ann.uid}`, { discoverableByContacts: false }, { mask: ["discoverableByContacts"] });
    assert.equal(off.status, 200, off.text);
    const deadline = Date.now() + 30000;
    let entry;
    do {
      entry = await b.readDocument(`accountIndex/${ann.uid}`);
      if (entry?.discoverable === false) break;
      await new Promise((r) => setTimeout(r, 200));
    } while (Date.now() < deadline);
    assert.equal(entry.discoverable, false);
    assert.deepEqual(entry.identityHashes, []);
  });

  test("needs a signed-in caller", async () => {
    refused(await b.call("syncAccount", {}), "UNAUTHENTICATED", "signed-out");
  });
});

describe("deleteAccount", () => {
  async function stocked(email) {
    const who = await b.member(email);
    await b.writeDocument(`users/${who.uid}`, { displayName: "Ann", createdAt: new Date() });
    await b.writeDocument(`users/${who.uid}/private/notifications`, { chat: true });
    for (const file of ["a.jpg", "b.png"]) await b.upload(`users/${who.uid}/avatar/${file}`, new Uint8Array(8), "image/jpeg");
    await b.call("syncAccount", {}, who.idToken);
    return who;
  }

  const remains = async (uid) => ({
    account: (await b.lookup(uid)) !== null,
    profile: (await b.readDocument(`users/${uid}`)) !== null,
    membership: (await b.readDocument(`users/${uid}/private/account`)) !== null,
    privateDocs: (await b.readDocument(`users/${uid}/private/notifications`)) !== null,
    index: (await b.readDocument(`accountIndex/${uid}`)) !== null,
    avatars: (await Promise.all(["a.jpg", "b.png"].map(async (f) => (await b.send(b.objectUrl(`users/${uid}/avatar/${f}`), { headers: b.owner })).status === 200))).some(Boolean),
  });
  const everything = { account: true, profile: true, membership: true, privateDocs: true, index: true, avatars: true };
  const nothing = { account: false, profile: false, membership: false, privateDocs: false, index: false, avatars: false };

  test("with a recent sign-in, the account and everything of it goes; others stay", async () => {
    const ann = await stocked("ann@larkspan.test");
    const bob = await stocked("bob@larkspan.test");
    assert.deepEqual((await b.call("deleteAccount", {}, ann.idToken)).result, { deleted: true });
    assert.deepEqual(await remains(ann.uid), nothing);
    assert.deepEqual(await remains(bob.uid), everything);
  });

  test("a sign-in older than five minutes is refused as recent-login-required, and nothing goes", async () => {
    const ann = await stocked("ann@larkspan.test");
    const sixMinutesAgo = Math.floor(Date.now() / 1000) - 6 * 60;
    // The token check refuses tokens from before the account's valid-since time, so move that back too.
    await b.updateAccount(ann.uid, { validSince: String(sixMinutesAgo - 60) });
    const old = b.withClaims(ann.idToken, { auth_time: sixMinutesAgo, iat: sixMinutesAgo });
    refused(await b.call("deleteAccount", {}, old), "FAILED_PRECONDITION", "recent-login-required");
    assert.deepEqual(await remains(ann.uid), everything);
    const fresh = await b.signIn("ann@larkspan.test");
    assert.deepEqual((await b.call("deleteAccount", {}, fresh.idToken)).result, { deleted: true });
    assert.deepEqual(await remains(ann.uid), nothing);
  });

  test("needs a signed-in caller", async () => {
    refused(await b.call("deleteAccount", {}), "UNAUTHENTICATED", "signed-out");
  });
});

describe("AI-service approval", () => {
  async function filed(name = "Test AI", redirect = "https://ai.example.test/cb?a=1", state = "st-8") {
    const run = await b.backendScript("mcp-request", name, redirect, state);
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stderr, /\/mcp\/connect\?request=/);
    return run.stdout.trim();
  }

  test("details, then an approval with a one-time code, once", async () => {
    const ann = await b.member("ann@larkspan.test");
    const id = await filed();
    assert.deepEqual((await b.call("getMcpAuthorizationDetails", { requestId: id }, ann.idToken)).result,
      { clientName: "Test AI", redirectUri: "https://ai.example.test/cb?a=1" });
    const approved = (await b.call("approveMcpAuthorization", { requestId: id }, ann.idToken)).result;
    assert.equal(approved.redirectUri, "https://ai.example.test/cb?a=1");
    assert.equal(approved.state, "st-8");
    assert.match(approved.code, /^[A-Za-z0-9_-]{43}$/);
    const code = await b.readDocument(`mcpAuthorizationCodes/${sha256(approved.code)}`);
    assert.equal(code.uid, ann.uid);
    assert.equal(code.requestId, id);
    for (const name of ["getMcpAuthorizationDetails", "approveMcpAuthorization", "declineMcpAuthorization"]) {
      refused(await b.call(name, { requestId: id }, ann.idToken), "FAILED_PRECONDITION", "request-answered");
    }
  });

  test("a decline answers with the address and state, and no code", async () => {
    const ann = await b.member("ann@larkspan.test");
    const id = await filed();
    assert.deepEqual((await b.call("declineMcpAuthorization", { requestId: id }, ann.idToken)).result,
      { redirectUri: "https://ai.example.test/cb?a=1", state: "st-8" });
    refused(await b.call("approveMcpAuthorization", { requestId: id }, ann.idToken), "FAILED_PRECONDITION", "request-answered");
  });

  test("expired, missing and malformed requests", async () => {
    const ann = await b.member("ann@larkspan.test");
    await b.writeDocument("mcpAuthorizationRequests/old", {
      clientName: "Old AI", redirectUri: "https://ai.example.test/cb", state: "s", status: "pending",
      createdAt: new Date(Date.now() - 20 * 60000), expiresAt: new Date(Date.now() - 60000),
    });
    for (const name of ["getMcpAuthorizationDetails", "approveMcpAuthorization", "declineMcpAuthorization"]) {
      refused(await b.call(name, { requestId: "old" }, ann.idToken), "FAILED_PRECONDITION", "request-expired");
      refused(await b.call(name, { requestId: "none" }, ann.idToken), "NOT_FOUND", "request-not-found");
      refused(await b.call(name, { requestId: "../x" }, ann.idToken), "INVALID_ARGUMENT", "invalid-request-id");
      refused(await b.call(name, {}, ann.idToken), "INVALID_ARGUMENT", "invalid-request-id");
    }
  });

  test("only a signed-in, verified member may see or answer a request", async () => {
    const id = await filed();
    const stranger = await b.signUp("stranger@larkspan.test");
    await b.updateAccount(stranger.uid, { emailVerified: true });
    const nonMember = await b.signIn("stranger@larkspan.test");
    const unconfirmed = await b.signUp("new@larkspan.test");
    await b.writeDocument(`users/${unconfirmed.uid}/private/account`, { joinedAt: new Date() });
    for (const name of ["getMcpAuthorizationDetails", "approveMcpAuthorization", "declineMcpAuthorization"]) {
      refused(await b.call(name, { requestId: id }), "UNAUTHENTICATED", "signed-out");
      refused(await b.call(name, { requestId: id }, nonMember.idToken), "PERMISSION_DENIED", "not-member");
      refused(await b.call(name, { requestId: id }, unconfirmed.idToken), "PERMISSION_DENIED", "unverified");
    }
    assert.equal((await b.readDocument(`mcpAuthorizationRequests/${id}`)).status, "pending");
  });

  test("mcp-request refuses what no AI service could redirect to", async () => {
    for (const redirect of ["http://ai.example.test/cb", "ftp://x.test/", "https://x.test/#f", "not a url"]) {
      const run = await b.backendScript("mcp-request", "Test AI", redirect, "s");
      assert.equal(run.code, 1, redirect);
    }
    assert.equal((await b.backendScript("mcp-request", "only-one-argument")).code, 2);
    assert.equal((await b.backendScript("mcp-request", "Local AI", "http://127.0.0.1:9/cb", "")).code, 0);
  });
});
