// The connections area's callable functions against the running local backend: each result the client
// reads and each failure reason; both sides of every connection, request and block; lookups that answer
// only discoverable members and never a blocked one; e-mail invitations claimed once the invitee verifies.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { beforeEach, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const refused = (reply, code, reason) => {
  assert.equal(reply.code, code, JSON.stringify(reply.error ?? reply.result));
  assert.equal(reply.reason, reason);
};
const ok = (reply) => {
  assert.equal(reply.status, 200, JSON.stringify(reply.error));
  return reply.result;
};
const hash = (text) => createHash("sha256").update(text, "utf8").digest("hex");
const inviteId = () => randomBytes(15).toString("base64").replace(/[^A-Za-z0-9]/g, "").padEnd(20, "x").slice(0, 20);

// A verified member with a profile name, in the account index.
async function person(email, name, { discoverable = true } = {}) {
  const who = await b.member(email);
  await b.writeDocument(`users/${who.uid}`, { displayName: name, createdAt: new Date(), discoverableByContacts: discoverable });
  ok(await b.call("syncAccount", {}, who.idToken));
  return who;
}

const request = (from, to, source = "contacts") => b.call("sendConnectionRequest", { toUid: to.uid, source }, from.idToken);
const doc = (path) => b.readDocument(path);

let ann;
let bob;
beforeEach(async () => {
  await b.wipe();
  ann = await person("ann@larkspan.test", "Ann");
  bob = await person("bob@larkspan.test", "Bob");
});

describe("requests", () => {
  test("request, accept: the request is answered and both sides hold the connection", async () => {
    const sent = ok(await request(ann, bob, "email"));
    assert.deepEqual(sent, { requestId: `${ann.uid}_${bob.uid}`, relationship: "outgoing" });
    const stored = await doc(`connectionRequests/${sent.requestId}`);
    assert.equal(stored.status, "pending");
    assert.equal(stored.senderVisible, true);
    assert.equal(stored.source, "email");
    assert.ok(stored.createdAt instanceof Date || typeof stored.createdAt === "string");

    assert.deepEqual(ok(await request(ann, bob)), sent, "asking again answers with the waiting request");
    assert.deepEqual(ok(await request(bob, ann)), { requestId: sent.requestId, relationship: "incoming" });

    assert.deepEqual(ok(await b.call("respondToRequest", { requestId: sent.requestId, accept: true }, bob.idToken)), { ok: true });
    assert.equal((await doc(`connectionRequests/${sent.requestId}`)).status, "accepted");
    assert.equal((await doc(`users/${ann.uid}/connections/${bob.uid}`)).otherUid, bob.uid);
    assert.equal((await doc(`users/${bob.uid}/connections/${ann.uid}`)).source, "email");
    assert.equal(ok(await request(ann, bob)).relationship, "connected");
    refused(await b.call("respondToRequest", { requestId: sent.requestId, accept: true }, bob.idToken), "FAILED_PRECONDITION", "not-pending");
  });

  test("decline and cancel end the request for both sides; only the right side may", async () => {
    const { requestId } = ok(await request(ann, bob));
    refused(await b.call("respondToRequest", { requestId, accept: true }, ann.idToken), "NOT_FOUND", "invalid-request");
    refused(await b.call("cancelConnectionRequest", { requestId }, bob.idToken), "NOT_FOUND", "invalid-request");
    ok(await b.call("respondToRequest", { requestId, accept: false }, bob.idToken));
    assert.equal((await doc(`connectionRequests/${requestId}`)).status, "declined");
    assert.equal(await doc(`users/${bob.uid}/connections/${ann.uid}`), null);

    ok(await request(ann, bob));
    assert.equal((await doc(`connectionRequests/${requestId}`)).status, "pending", "a new request after a decline");
    ok(await b.call("cancelConnectionRequest", { requestId }, ann.idToken));
    assert.deepEqual([(await doc(`connectionRequests/${requestId}`)).status, (await doc(`connectionRequests/${requestId}`)).senderVisible], ["cancelled", false]);
    refused(await b.call("cancelConnectionRequest", { requestId }, ann.idToken), "FAILED_PRECONDITION", "not-pending");
  });

  test("remove ends the connection on both sides", async () => {
    const { requestId } = ok(await request(ann, bob));
    ok(await b.call("respondToRequest", { requestId, accept: true }, bob.idToken));
    ok(await b.call("removeConnection", { otherUid: ann.uid }, bob.idToken));
    assert.equal(await doc(`users/${ann.uid}/connections/${bob.uid}`), null);
    assert.equal(await doc(`users/${bob.uid}/connections/${ann.uid}`), null);
    ok(await b.call("removeConnection", { otherUid: ann.uid }, bob.idToken));
  });

  test("the daily limit of requests", async () => {
    await b.writeDocument(`connectionLimits/requests-${ann.uid}`, { day: new Date().toISOString().slice(0, 10), count: 50 });
    refused(await request(ann, bob), "RESOURCE_EXHAUSTED", "daily-limit");
    ok(await request(bob, ann));
  });
});

describe("blocks", () => {
  test("a block removes the connection and hides waiting requests both ways; unblocking does not reconnect", async () => {
    const { requestId } = ok(await request(ann, bob));
    ok(await b.call("respondToRequest", { requestId, accept: true }, bob.idToken));
    const cat = await person("cat@larkspan.test", "Cat");
    const fromCat = ok(await request(cat, ann)).requestId;
    const toCat = ok(await request(ann, cat));
    assert.equal(toCat.relationship, "incoming");

    ok(await b.call("blockPerson", { otherUid: bob.uid }, ann.idToken));
    ok(await b.call("blockPerson", { otherUid: cat.uid }, ann.idToken));
    assert.equal((await doc(`users/${ann.uid}/blocks/${bob.uid}`)).otherUid, bob.uid);
    assert.equal(await doc(`users/${ann.uid}/connections/${bob.uid}`), null);
    assert.equal(await doc(`users/${bob.uid}/connections/${ann.uid}`), null);
    const hidden = await doc(`connectionRequests/${fromCat}`);
    assert.notEqual(hidden.status, "pending");
    assert.equal(hidden.senderVisible, false);

    refused(await request(bob, ann), "FAILED_PRECONDITION", "unavailable");
    refused(await request(ann, bob), "FAILED_PRECONDITION", "unavailable");
    ok(await b.call("unblockPerson", { otherUid: bob.uid }, ann.idToken));
    assert.equal(await doc(`users/${ann.uid}/blocks/${bob.uid}`), null);
    assert.equal(await doc(`users/${ann.uid}/connections/${bob.uid}`), null);
    assert.equal(ok(await request(bob, ann)).relationship, "outgoing");
  });
});

describe("finding people", () => {
  test("by e-mail hash: only discoverable members, never a blocked one", async () => {
    const found = ok(await b.call("findPersonByEmail", { emailHash: hash("bob@larkspan.test") }, ann.idToken));
    assert.deepEqual(found.match, { hash: hash("bob@larkspan.test"), uid: bob.uid, displayName: "Bob", relationship: "none" });
    assert.deepEqual(ok(await b.call("findPersonByEmail", { emailHash: hash("nobody@larkspan.test") }, ann.idToken)), { match: null });

    const shy = await person("shy@larkspan.test", "Shy", { discoverable: false });
    assert.equal(ok(await b.call("findPersonByEmail", { emailHash: hash("shy@larkspan.test") }, ann.idToken)).match, null);
    ok(await request(shy, ann));
    ok(await b.call("blockPerson", { otherUid: ann.uid }, bob.idToken));
    assert.equal(ok(await b.call("findPersonByEmail", { emailHash: hash("bob@larkspan.test") }, ann.idToken)).match, null);
  });

  test("matching contacts: relationships, one's own entry, no blocked person", async () => {
    const cat = await person("cat@larkspan.test", "Cat");
    ok(await request(cat, ann));
    const hashes = ["ann", "bob", "cat", "dan"].map((n) => hash(`${n}@larkspan.test`));
    const { matches } = ok(await b.call("matchContacts", { hashes }, ann.idToken));
    const byName = Object.fromEntries(matches.map((m) => [m.displayName, [m.uid, m.hash, m.relationship]]));
    assert.deepEqual(byName, {
      Ann: [ann.uid, hashes[0], "none"], Bob: [bob.uid, hashes[1], "none"], Cat: [cat.uid, hashes[2], "incoming"],
    });
    ok(await b.call("blockPerson", { otherUid: ann.uid }, cat.idToken));
    const after = ok(await b.call("matchContacts", { hashes }, ann.idToken)).matches.map((m) => m.displayName).sort();
    assert.deepEqual(after, ["Ann", "Bob"]);
  });

  test("malformed hashes", async () => {
    const bad = [[], ["abc"], [hash("a").toUpperCase()], Array.from({ length: 501 }, (_, i) => hash(String(i))), [hash("a"), hash("a")], "x"];
    for (const hashes of bad) {
      refused(await b.call("matchContacts", { hashes }, ann.idToken), "INVALID_ARGUMENT", "invalid-hashes");
    }
    refused(await b.call("findPersonByEmail", { emailHash: "bob@larkspan.test" }, ann.idToken), "INVALID_ARGUMENT", "invalid-hashes");
  });
});

describe("who may call", () => {
  test("members only, verified, with a profile; well-formed arguments", async () => {
    const stranger = await b.signUp("stranger@larkspan.test");
    const unverified = await b.signUp("unverified@larkspan.test");
    await b.writeDocument(`users/${unverified.uid}/private/account`, { joinedAt: new Date() });
    const nameless = await b.member("nameless@larkspan.test");
    const cases = [
      [stranger, { toUid: bob.uid, source: "contacts" }, "PERMISSION_DENIED", "not-member"],
      [unverified, { toUid: bob.uid, source: "contacts" }, "PERMISSION_DENIED", "not-verified"],
      [nameless, { toUid: bob.uid, source: "contacts" }, "FAILED_PRECONDITION", "no-profile"],
      [ann, { toUid: ann.uid, source: "contacts" }, "INVALID_ARGUMENT", "invalid-person"],
      [ann, { toUid: `${bob.uid}/x`, source: "contacts" }, "INVALID_ARGUMENT", "invalid-person"],
      [ann, { toUid: "", source: "contacts" }, "INVALID_ARGUMENT", "invalid-person"],
      [ann, { toUid: bob.uid, source: "friends" }, "INVALID_ARGUMENT", "invalid-source"],
      [ann, { toUid: "no-such-person", source: "contacts" }, "FAILED_PRECONDITION", "unavailable"],
    ];
    for (const [who, data, code, reason] of cases) {
      refused(await b.call("sendConnectionRequest", data, who.idToken), code, reason);
    }
    assert.equal((await b.call("sendConnectionRequest", { toUid: bob.uid, source: "contacts" })).code, "UNAUTHENTICATED");
    refused(await b.call("respondToRequest", { requestId: "x/y", accept: true }, ann.idToken), "INVALID_ARGUMENT", "invalid-request");
    refused(await b.call("respondToRequest", { requestId: `${bob.uid}_${ann.uid}`, accept: "yes" }, ann.idToken), "INVALID_ARGUMENT", "invalid-request");
    refused(await b.call("blockPerson", { otherUid: ann.uid }, ann.idToken), "INVALID_ARGUMENT", "invalid-person");
  });
});

describe("invitations by e-mail", () => {
  test("a new address gets a one-person link; its claim after verifying becomes a request", async () => {
    const id = inviteId();
    assert.deepEqual(ok(await b.call("inviteByEmail", { email: "new@larkspan.test", inviteId: id }, ann.idToken)), { queued: true });
    assert.deepEqual(ok(await b.call("inviteByEmail", { email: "new@larkspan.test", inviteId: id }, ann.idToken)), { queued: true },
      "a repeat of the same invitation");
    refused(await b.call("inviteByEmail", { email: "new@larkspan.test", inviteId: inviteId() }, ann.idToken), "RESOURCE_EXHAUSTED", "recently-emailed");
    refused(await b.call("inviteByEmail", { email: "other@larkspan.test", inviteId: id }, ann.idToken), "INVALID_ARGUMENT", "invalid-invite-id");
    const link = await doc(`users/${ann.uid}/inviteLinks/${id}`);
    assert.equal(link.cap, 1);
    const mail = await b.backendScript("mail", "new@larkspan.test");
    assert.match(mail.stdout, /\/invite\//);

    // The invitee joins (here: made a member directly), verifies and claims.
    const invitee = await person("new@larkspan.test", "Nia");
    assert.deepEqual(ok(await b.call("claimInvites", {}, invitee.idToken)), { ok: true });
    const claimed = await doc(`connectionRequests/${ann.uid}_${invitee.uid}`);
    assert.deepEqual([claimed.status, claimed.source, claimed.fromUid], ["pending", "email", ann.uid]);
    ok(await b.call("respondToRequest", { requestId: `${ann.uid}_${invitee.uid}`, accept: false }, invitee.idToken));
    ok(await b.call("claimInvites", {}, invitee.idToken));
    assert.equal((await doc(`connectionRequests/${ann.uid}_${invitee.uid}`)).status, "declined", "an invitation is claimed once");
  });

  test("an address of a member gets no link, and the claim asks them", async () => {
    const id = inviteId();
    ok(await b.call("inviteByEmail", { email: "  BOB@larkspan.test ", inviteId: id }, ann.idToken));
    assert.equal(await doc(`users/${ann.uid}/inviteLinks/${id}`), null);
    ok(await b.call("claimInvites", {}, bob.idToken));
    assert.equal((await doc(`connectionRequests/${ann.uid}_${bob.uid}`)).status, "pending");
  });

  test("limits and malformed invitations", async () => {
    for (const [data, reason] of [[{ email: "not-an-address", inviteId: inviteId() }, "invalid-email"],
      [{ email: "a@b.test", inviteId: "short" }, "invalid-invite-id"], [{ email: "a@b.test", inviteId: "a/".repeat(10) }, "invalid-invite-id"]]) {
      refused(await b.call("inviteByEmail", data, ann.idToken), "INVALID_ARGUMENT", reason);
    }
    const today = new Date().toISOString().slice(0, 10);
    await b.writeDocument(`connectionLimits/email-${ann.uid}`, { day: today, count: 20, addresses: [] });
    refused(await b.call("inviteByEmail", { email: "c@larkspan.test", inviteId: inviteId() }, ann.idToken), "RESOURCE_EXHAUSTED", "daily-limit");
    for (let i = 0; i < 10; i++) {
      await b.writeDocument(`inviteTree/past-${i}`, { uid: `past${i}`, invitedByUid: bob.uid, linkId: "old", depth: 1, counted: true, joinedAt: new Date() });
    }
    refused(await b.call("inviteByEmail", { email: "d@larkspan.test", inviteId: inviteId() }, bob.idToken), "RESOURCE_EXHAUSTED", "invite-limit");
  });

  test("claiming needs a verified address", async () => {
    const google = await b.signUp("g@larkspan.test");
    await b.writeDocument(`users/${google.uid}/private/account`, { joinedAt: new Date() });
    await b.writeDocument(`users/${google.uid}`, { displayName: "G", createdAt: new Date() });
    refused(await b.call("claimInvites", {}, google.idToken), "PERMISSION_DENIED", "not-verified");
  });
});
