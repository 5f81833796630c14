// The circle requests against the running local backend: the documents each request leaves, repeats of an id,
// every refusal reason, the cap of 250 people, direct circles, and the connections circles kept by trigger.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { beforeEach, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const newId = () => Array.from(randomBytes(20), (x) => kAlnum[x % 62]).join("");
const ok = (reply) => {
  assert.equal(reply.status, 200, JSON.stringify(reply.error));
  return reply.result;
};
const refused = (reply, reason) => assert.equal(reply.reason, reason, JSON.stringify(reply.error ?? reply.result));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function person(email, name) {
  const who = await b.member(email);
  await b.writeDocument(`users/${who.uid}`, { displayName: name, createdAt: new Date() });
  return { ...who, name };
}

async function connect(a, c) {
  const since = new Date();
  await b.writeDocument(`users/${a.uid}/connections/${c.uid}`, { otherUid: c.uid, since, source: "contacts" });
  await b.writeDocument(`users/${c.uid}/connections/${a.uid}`, { otherUid: a.uid, since, source: "contacts" });
}

// Waits for what a trigger writes.
async function eventually(read, want, what) {
  let last;
  for (let i = 0; i < 60; i++) {
    last = await read();
    if (want(last)) return last;
    await sleep(250);
  }
  assert.fail(`${what}: ${JSON.stringify(last)}`);
}

const create = (who, uids, extra = {}) => b.call("createCircle", { circleId: extra.circleId ?? newId(), name: "Book club", memberUids: uids.map((p) => p.uid), ...extra }, who.idToken);
const invitation = (who, circleId) => b.readDocument(`users/${who.uid}/circleInvitations/${circleId}`);
const respond = async (who, circleId, accept, operationId = newId()) => {
  const inv = await invitation(who, circleId);
  return b.call("respondToCircleInvitation", { circleId, invitationId: inv?.invitationId ?? "gone", operationId, accept }, who.idToken);
};
const memberIds = async (circleId) => {
  const listed = await b.send(`${b.urls.documents}/circles/${circleId}/members`, { headers: b.owner });
  return (listed.json.documents ?? []).map((d) => d.name.split("/").pop()).sort();
};
const kPng = Buffer.from("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a0f3d2d80000000049454e44ae426082", "hex");

let ann; let bob; let cat; let dan;
beforeEach(async () => {
  await b.wipe();
  [ann, bob, cat, dan] = await Promise.all([
    person("ann@larkspan.test", "Ann"), person("bob@larkspan.test", "Bob"), person("cat@larkspan.test", "Cat"), person("dan@larkspan.test", "Dan"),
  ]);
  await Promise.all([connect(ann, bob), connect(ann, cat), connect(ann, dan)]);
});

describe("a circle's life", () => {
  test("create with two connections, both accept, rename, photo on and off, add a person, leave", async () => {
    const circleId = newId();
    assert.deepEqual(ok(await create(ann, [bob, cat], { circleId })), { circleId });
    const circle = await b.readDocument(`circles/${circleId}`);
    assert.equal(circle.name, "Book club");
    assert.equal(circle.isDirect, false);
    assert.equal(circle.memberCount, 1);
    assert.equal(circle.createdBy, ann.uid);
    const entry = await b.readDocument(`users/${ann.uid}/circles/${circleId}`);
    assert.deepEqual({ ...entry, updatedAt: undefined }, {
      name: "Book club", lastMessagePreview: null, updatedAt: undefined, unreadCount: 0, muted: false, archivedAt: null,
      eventEndsAt: null, hidden: false, directPartnerUid: null,
    });
    const created = await b.readDocument(`circles/${circleId}/activity/created`);
    assert.deepEqual([created.kind, created.actorUid, created.count], ["join", ann.uid, 2]);
    const inv = await invitation(bob, circleId);
    assert.deepEqual([inv.name, inv.invitedByUid, inv.invitedByName, typeof inv.invitationId], ["Book club", ann.uid, "Ann", "string"]);
    assert.equal(await b.readDocument(`users/${bob.uid}/circles/${circleId}`), null, "invited, not added");

    ok(await respond(bob, circleId, true));
    ok(await respond(cat, circleId, true));
    assert.equal((await b.readDocument(`circles/${circleId}`)).memberCount, 3);
    assert.deepEqual(await memberIds(circleId), [ann.uid, bob.uid, cat.uid].sort());
    assert.equal(await invitation(bob, circleId), null);
    assert.equal((await b.readDocument(`circles/${circleId}/members/${bob.uid}`)).addedBy, ann.uid);

    ok(await b.call("renameCircle", { circleId, operationId: newId(), name: "  Readers " }, bob.idToken));
    for (const who of [ann, bob, cat]) assert.equal((await b.readDocument(`users/${who.uid}/circles/${circleId}`)).name, "Readers");
    assert.equal((await b.readDocument(`circles/${circleId}`)).name, "Readers");

    const photoOp = newId();
    ok(await b.call("setCirclePhoto", { circleId, operationId: photoOp, photo: kPng.toString("base64") }, cat.idToken));
    const photoPath = (await b.readDocument(`circles/${circleId}`)).photoPath;
    assert.equal(photoPath, `circles/${circleId}/photo/${photoOp}.png`);
    const stored = await b.send(b.objectUrl(photoPath), { headers: b.owner });
    assert.equal(stored.status, 200, stored.text);
    assert.deepEqual([stored.json.size, stored.json.contentType], [String(kPng.length), "image/png"]);
    ok(await b.call("setCirclePhoto", { circleId, operationId: newId(), photo: null }, cat.idToken));
    assert.equal((await b.readDocument(`circles/${circleId}`)).photoPath, null);
    assert.equal((await b.send(b.objectUrl(photoPath), { headers: b.owner })).status, 404, "the old photo is removed");

    ok(await b.call("addMembers", { circleId, operationId: newId(), uids: [dan.uid] }, ann.idToken));
    assert.equal((await invitation(dan, circleId)).name, "Readers");

    ok(await b.call("leaveCircle", { circleId, operationId: newId() }, bob.idToken));
    assert.equal(await b.readDocument(`users/${bob.uid}/circles/${circleId}`), null);
    assert.equal(await b.readDocument(`circles/${circleId}/members/${bob.uid}`), null);
    assert.equal((await b.readDocument(`circles/${circleId}`)).memberCount, 2);
    refused(await b.call("leaveCircle", { circleId, operationId: newId() }, bob.idToken), "not-in-circle");
  });

  test("declining ends the invitation without joining", async () => {
    const { circleId } = ok(await create(ann, [bob]));
    ok(await respond(bob, circleId, false));
    assert.equal(await invitation(bob, circleId), null);
    assert.deepEqual(await memberIds(circleId), [ann.uid]);
    refused(await respond(bob, circleId, true), "invitation-unavailable");
  });
});

describe("repeats", () => {
  test("a repeated create answers as before and changes nothing; from another caller it is id-conflict", async () => {
    const circleId = newId();
    ok(await create(ann, [bob], { circleId }));
    const first = await b.readDocument(`circles/${circleId}`);
    assert.deepEqual(ok(await create(ann, [bob, cat], { circleId, name: "Other" })), { circleId });
    assert.deepEqual(await b.readDocument(`circles/${circleId}`), first);
    assert.equal(await invitation(cat, circleId), null);
    refused(await create(bob, [ann], { circleId }), "id-conflict");
  });

  test("a repeated operation id changes nothing; used for another request it is id-conflict", async () => {
    const { circleId } = ok(await create(ann, [bob, cat]));
    ok(await respond(bob, circleId, true));
    const op = newId();
    ok(await b.call("renameCircle", { circleId, operationId: op, name: "First" }, ann.idToken));
    ok(await b.call("renameCircle", { circleId, operationId: newId(), name: "Second" }, ann.idToken));
    ok(await b.call("renameCircle", { circleId, operationId: op, name: "First" }, ann.idToken));
    assert.equal((await b.readDocument(`circles/${circleId}`)).name, "Second", "the repeat did not rename again");
    refused(await b.call("renameCircle", { circleId, operationId: op, name: "First" }, bob.idToken), "id-conflict");
    refused(await b.call("leaveCircle", { circleId, operationId: op }, ann.idToken), "id-conflict");

    const accept = newId();
    ok(await respond(cat, circleId, true, accept));
    ok(await b.call("respondToCircleInvitation", { circleId, invitationId: "whatever", operationId: accept, accept: true }, cat.idToken));
    assert.equal((await b.readDocument(`circles/${circleId}`)).memberCount, 3);
  });
});

describe("refusals", () => {
  test("names, photos, members and ids", async () => {
    const { circleId } = ok(await create(ann, [bob]));
    const cases = [
      ["createCircle", { circleId: newId(), name: "   ", memberUids: [bob.uid] }, "invalid-name"],
      ["createCircle", { circleId: newId(), name: "x".repeat(81), memberUids: [bob.uid] }, "invalid-name"],
      ["createCircle", { circleId: newId(), name: "Clean name\n", memberUids: [bob.uid] }, "invalid-name"],
      ["createCircle", { circleId: newId(), name: "😀".repeat(80), memberUids: [bob.uid] }, null],
      ["createCircle", { circleId: newId(), name: "Mine", memberUids: [ann.uid] }, "invalid-members"],
      ["createCircle", { circleId: newId(), name: "Mine", memberUids: [bob.uid, bob.uid] }, "invalid-members"],
      ["createCircle", { circleId: newId(), name: "Mine", memberUids: [] }, "invalid-members"],
      ["createCircle", { circleId: newId(), name: "Mine", memberUids: [bob.uid, cat.uid], direct: true }, "invalid-members"],
      ["createCircle", { circleId: "short", name: "Mine", memberUids: [bob.uid] }, "invalid-id"],
      ["renameCircle", { circleId, operationId: newId(), name: "a\u0085b" }, "invalid-name"],
      ["setCirclePhoto", { circleId, operationId: newId(), photo: Buffer.from("GIF89a......").toString("base64") }, "invalid-photo"],
      ["setCirclePhoto", { circleId, operationId: newId(), photo: "not base64!" }, "invalid-photo"],
      ["setCirclePhoto", { circleId, operationId: newId(), photo: Buffer.concat([kPng, Buffer.alloc(5242881 - kPng.length)]).toString("base64") }, "invalid-photo"],
      ["addMembers", { circleId, operationId: newId(), uids: [b.config.projectId] }, "unavailable"],
    ];
    for (const [name, payload, reason] of cases) {
      const reply = await b.call(name, payload, ann.idToken);
      if (reason === null) ok(reply);
      else refused(reply, reason);
    }
  });

  test("people who are no longer available: not connected, blocked", async () => {
    const eve = await person("eve@larkspan.test", "Eve");
    refused(await create(ann, [eve]), "unavailable");
    await b.writeDocument(`users/${bob.uid}/blocks/${ann.uid}`, { otherUid: ann.uid, createdAt: new Date() });
    refused(await create(ann, [bob]), "unavailable");
  });

  test("only people in the circle act on it", async () => {
    const { circleId } = ok(await create(ann, [bob]));
    for (const [name, payload] of [["renameCircle", { name: "Mine" }], ["leaveCircle", {}], ["setCirclePhoto", { photo: null }], ["addMembers", { uids: [ann.uid] }]]) {
      refused(await b.call(name, { circleId, operationId: newId(), ...payload }, dan.idToken), "not-in-circle");
    }
    refused(await b.call("renameCircle", { circleId, operationId: newId(), name: "Mine" }, bob.idToken), "not-in-circle");
  });

  test("the caller: signed out, unverified, not a member, no profile", async () => {
    const unverified = await b.signUp("unverified@larkspan.test");
    await b.writeDocument(`users/${unverified.uid}/private/account`, { joinedAt: new Date() });
    const outsider = await b.member("outsider@larkspan.test");
    await b.writeDocument(`users/${outsider.uid}`, { displayName: "Out", createdAt: new Date() });
    await b.send(`${b.urls.documents}/users/${outsider.uid}/private/account`, { method: "DELETE", headers: b.owner });
    const nameless = await b.member("nameless@larkspan.test");
    const payload = { circleId: newId(), name: "Mine", memberUids: [bob.uid] };
    assert.equal((await b.call("createCircle", payload)).code, "UNAUTHENTICATED");
    refused(await b.call("createCircle", payload, unverified.idToken), "not-verified");
    refused(await b.call("createCircle", payload, outsider.idToken), "not-member");
    refused(await b.call("createCircle", payload, nameless.idToken), "no-profile");
  });

  test("a circle holds 250 people: the 251st is refused", async () => {
    const many = Array.from({ length: 250 }, (_, i) => `someone${i}`);
    refused(await b.call("createCircle", { circleId: newId(), name: "Crowd", memberUids: many }, ann.idToken), "circle-full");
    const { circleId } = ok(await create(ann, [bob]));
    // 248 members and Bob's pending invitation: room for one more person.
    await b.writeDocument(`circles/${circleId}`, { ...(await b.readDocument(`circles/${circleId}`)), memberCount: 248 });
    refused(await b.call("addMembers", { circleId, operationId: newId(), uids: [cat.uid, dan.uid] }, ann.idToken), "circle-full");
    ok(await b.call("addMembers", { circleId, operationId: newId(), uids: [cat.uid] }, ann.idToken));
    await b.writeDocument(`circles/${circleId}`, { ...(await b.readDocument(`circles/${circleId}`)), memberCount: 250 });
    refused(await respond(bob, circleId, true), "circle-full");
  });
});

describe("direct circles", () => {
  test("only a create marked direct makes one, with the partner named on both sides", async () => {
    const group = ok(await create(ann, [bob]));
    assert.equal((await b.readDocument(`circles/${group.circleId}`)).isDirect, false);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${group.circleId}`)).directPartnerUid, null);

    const { circleId } = ok(await create(ann, [bob], { name: "Ann & Bob", direct: true }));
    assert.equal((await b.readDocument(`circles/${circleId}`)).isDirect, true);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${circleId}`)).directPartnerUid, bob.uid);
    ok(await respond(bob, circleId, true));
    assert.equal((await b.readDocument(`users/${bob.uid}/circles/${circleId}`)).directPartnerUid, ann.uid);
    refused(await b.call("addMembers", { circleId, operationId: newId(), uids: [cat.uid] }, ann.idToken), "invalid-members");
  });
});

describe("connections circles", () => {
  test("a member's connections circle holds their connections, hidden in every inbox, and follows removals", async () => {
    const circleId = `people_${ann.uid}`;
    const want = [ann.uid, bob.uid, cat.uid, dan.uid].sort();
    await eventually(() => memberIds(circleId), (ids) => JSON.stringify(ids) === JSON.stringify(want), "connections circle");
    assert.equal((await b.readDocument(`circles/${circleId}`)).memberCount, 4);
    const entry = await b.readDocument(`users/${bob.uid}/circles/${circleId}`);
    assert.equal(entry.hidden, true);
    await b.send(`${b.urls.documents}/users/${ann.uid}/connections/${bob.uid}`, { method: "DELETE", headers: b.owner });
    await eventually(() => memberIds(circleId), (ids) => !ids.includes(bob.uid), "removed connection");
    assert.equal(await b.readDocument(`users/${bob.uid}/circles/${circleId}`), null);
    assert.equal((await b.readDocument(`circles/${circleId}`)).memberCount, 3);
    refused(await b.call("leaveCircle", { circleId, operationId: newId() }, cat.idToken), "connections-circle");
  });
});
