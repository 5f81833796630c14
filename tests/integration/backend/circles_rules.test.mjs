// The access rules of the circles area, as the running local backend enforces them: a circle's documents
// are read by its members only; a member reads their own inbox and invitations and writes only "archivedAt"
// and "muted" of their own inbox entry and the read mark of their own member document.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const circleId = "AbCdEfGhIjKlMnOpQrSt";
let ann; // a member of the circle
let bob; // a member of the network, not of the circle, invited to it

before(async () => {
  await b.wipe();
  ann = await b.member("ann@larkspan.test");
  bob = await b.member("bob@larkspan.test");
  const at = new Date();
  await b.writeDocument(`circles/${circleId}`, { name: "Club", photoPath: null, createdBy: ann.uid, isDirect: false, memberCount: 1, createdAt: at });
  await b.writeDocument(`circles/${circleId}/members/${ann.uid}`, { uid: ann.uid, role: "owner", addedBy: null, joinedAt: at });
  await b.writeDocument(`circles/${circleId}/activity/created`, { kind: "join", actorUid: ann.uid, count: 1, createdAt: at });
  await b.writeDocument(`circles/${circleId}/invitees/${bob.uid}`, { invitationId: "i1", invitedByUid: ann.uid, createdAt: at });
  await b.writeDocument(`users/${ann.uid}/circles/${circleId}`, { name: "Club", updatedAt: at, unreadCount: 0, muted: false, archivedAt: null, hidden: false });
  await b.writeDocument(`users/${bob.uid}/circleInvitations/${circleId}`, { invitationId: "i1", name: "Club", invitedByUid: ann.uid, invitedByName: "Ann", createdAt: at });
  await b.writeDocument(`users/${ann.uid}/connections/${bob.uid}`, { otherUid: bob.uid, since: at, source: "contacts" });
  await b.writeDocument(`circleOperations/op`, { uid: ann.uid, kind: "leaveCircle", circleId, at });
});

const bearer = (idToken) => (idToken ? { authorization: `Bearer ${idToken}` } : {});
const get = (path, idToken) => b.send(`${b.urls.documents}/${path}`, { headers: bearer(idToken) });
const query = (parent, collectionId, field, direction, idToken) => b.send(`${b.urls.documents}/${parent}:runQuery`, {
  method: "POST", headers: bearer(idToken),
  body: { structuredQuery: { from: [{ collectionId }], orderBy: [{ field: { fieldPath: field }, direction }] } },
});

describe("reading", () => {
  const cases = [
    ["the circle, as its member", () => `circles/${circleId}`, () => ann.idToken, 200],
    ["the circle, as someone else", () => `circles/${circleId}`, () => bob.idToken, 403],
    ["the circle, signed out", () => `circles/${circleId}`, () => null, 403],
    ["an activity line, as someone else", () => `circles/${circleId}/activity/created`, () => bob.idToken, 403],
    ["a pending invitee, even as a member", () => `circles/${circleId}/invitees/${bob.uid}`, () => ann.idToken, 403],
    ["one's own inbox entry", () => `users/${ann.uid}/circles/${circleId}`, () => ann.idToken, 200],
    ["another's inbox entry", () => `users/${ann.uid}/circles/${circleId}`, () => bob.idToken, 403],
    ["one's own invitation", () => `users/${bob.uid}/circleInvitations/${circleId}`, () => bob.idToken, 200],
    ["another's invitation", () => `users/${bob.uid}/circleInvitations/${circleId}`, () => ann.idToken, 403],
    ["an operation", () => "circleOperations/op", () => ann.idToken, 403],
    ["one's own connection", () => `users/${ann.uid}/connections/${bob.uid}`, () => ann.idToken, 200],
    ["another's connection", () => `users/${ann.uid}/connections/${bob.uid}`, () => bob.idToken, 403],
  ];
  for (const [what, path, who, status] of cases) {
    test(what, async () => {
      const reply = await get(path(), who());
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("the client's queries: members, activity, inbox, invitations", async () => {
    const queries = [
      [`circles/${circleId}`, "members", "joinedAt", "ASCENDING", ann, bob],
      [`circles/${circleId}`, "activity", "createdAt", "DESCENDING", ann, bob],
      [`users/${ann.uid}`, "circles", "updatedAt", "DESCENDING", ann, bob],
      [`users/${bob.uid}`, "circleInvitations", "createdAt", "DESCENDING", bob, ann],
    ];
    for (const [parent, collection, field, direction, allowed, refused] of queries) {
      const mine = await query(parent, collection, field, direction, allowed.idToken);
      assert.equal(mine.status, 200, `${collection}: ${mine.text}`);
      // The member's own people circle, which a trigger keeps, may have joined the inbox meanwhile.
      const rows = mine.json.filter((r) => r.document && !r.document.name.split("/").pop().startsWith("people_"));
      assert.equal(rows.length, 1, collection);
      assert.equal((await query(parent, collection, field, direction, refused.idToken)).status, 403, collection);
      assert.equal((await query(parent, collection, field, direction, null)).status, 403, collection);
    }
  });
});

describe("writing", () => {
  const entry = () => `users/${ann.uid}/circles/${circleId}`;
  const cases = [
    ["archive with the server's time", () => ann, entry, { archivedAt: null }, ["archivedAt"], ["archivedAt"], 200],
    ["reopen", () => ann, entry, { archivedAt: null }, ["archivedAt"], [], 200],
    ["mute", () => ann, entry, { muted: true }, ["muted"], [], 200],
    ["archive with a time of one's own", () => ann, entry, { archivedAt: new Date(0) }, ["archivedAt"], [], 403],
    ["mute with text", () => ann, entry, { muted: "yes" }, ["muted"], [], 403],
    ["change the unread count", () => ann, entry, { unreadCount: 5 }, ["unreadCount"], [], 403],
    ["rename one's own entry", () => ann, entry, { name: "Mine" }, ["name"], [], 403],
    ["mute another's entry", () => bob, entry, { muted: true }, ["muted"], [], 403],
    ["the read mark with the server's time", () => ann, () => `circles/${circleId}/members/${ann.uid}`, {}, ["lastReadAt"], ["lastReadAt"], 200],
    ["the member's role", () => ann, () => `circles/${circleId}/members/${ann.uid}`, { role: "admin" }, ["role"], [], 403],
    ["the circle's name", () => ann, () => `circles/${circleId}`, { name: "Mine" }, ["name"], [], 403],
    ["one's own invitation", () => bob, () => `users/${bob.uid}/circleInvitations/${circleId}`, { name: "Mine" }, ["name"], [], 403],
  ];
  for (const [what, who, path, data, mask, serverTime, status] of cases) {
    test(what, async () => {
      const reply = await b.commit(who().idToken, path(), data, { mask, serverTime, exists: true });
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("an inbox update never creates the entry", async () => {
    const reply = await b.commit(ann.idToken, `users/${ann.uid}/circles/NoSuchCircle0000000`, { muted: true }, { mask: ["muted"], exists: true });
    assert.notEqual(reply.status, 200);
    assert.equal(await b.readDocument(`users/${ann.uid}/circles/NoSuchCircle0000000`), null);
  });
});
