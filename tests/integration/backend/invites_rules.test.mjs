// The access rules of the membership record and the invite links, as the running local backend enforces
// them: only the owner reads, nobody writes from a client (the invitation functions write them).
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

let owner;   // a verified member with a link
let other;   // another verified member
let placeholder; // a newcomer's account before joining finishes, reading its own (missing) membership
const linkId = "AbCdEfGhIjKlMnOpQrSt";

before(async () => {
  await b.wipe();
  owner = await b.member("owner@larkspan.test");
  other = await b.member("other@larkspan.test");
  placeholder = await b.signUp("joining@larkspan.test");
  const now = new Date();
  await b.writeDocument(`users/${owner.uid}/inviteLinks/${linkId}`, {
    token: "t".repeat(43), anonymous: false, cap: 1, uses: 0, createdAt: now, expiresAt: new Date(now.getTime() + 86400000),
  });
});

const get = (path, idToken) => b.send(`${b.urls.documents}/${path}`, { headers: idToken ? { authorization: `Bearer ${idToken}` } : {} });

// The client's live query of its links: newest first, at most 100.
const listLinks = (uid, idToken) => b.send(`${b.urls.documents}/users/${uid}:runQuery`, {
  method: "POST",
  headers: idToken ? { authorization: `Bearer ${idToken}` } : {},
  body: { structuredQuery: { from: [{ collectionId: "inviteLinks" }], orderBy: [{ field: { fieldPath: "createdAt" }, direction: "DESCENDING" }], limit: 100 } },
});

describe("reading", () => {
  const cases = [
    ["the owner's membership", () => `users/${owner.uid}/private/account`, () => owner.idToken, 200],
    ["another member's membership", () => `users/${owner.uid}/private/account`, () => other.idToken, 403],
    ["a membership signed out", () => `users/${owner.uid}/private/account`, () => null, 403],
    ["one's own missing membership before joining", () => `users/${placeholder.uid}/private/account`, () => placeholder.idToken, 404],
    ["the owner's link", () => `users/${owner.uid}/inviteLinks/${linkId}`, () => owner.idToken, 200],
    ["another member's link", () => `users/${owner.uid}/inviteLinks/${linkId}`, () => other.idToken, 403],
    ["a link signed out", () => `users/${owner.uid}/inviteLinks/${linkId}`, () => null, 403],
    ["the token lookup", () => `inviteTokens/${"0".repeat(64)}`, () => owner.idToken, 403],
    ["a seat", () => `inviteSeats/${placeholder.uid}`, () => placeholder.idToken, 403],
  ];
  for (const [what, path, who, status] of cases) {
    test(what, async () => {
      const reply = await get(path(), who());
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("the links query: the owner's own only", async () => {
    const mine = await listLinks(owner.uid, owner.idToken);
    assert.equal(mine.status, 200, mine.text);
    assert.deepEqual(mine.json.filter((r) => r.document).map((r) => r.document.name.split("/").pop()), [linkId]);
    assert.equal((await listLinks(owner.uid, other.idToken)).status, 403);
    assert.equal((await listLinks(owner.uid, null)).status, 403);
  });
});

describe("client writes are refused", () => {
  const writes = [
    ["creating one's own membership", () => placeholder, () => `users/${placeholder.uid}/private/account`, { joinedAt: new Date(), isAdmin: false }],
    ["making oneself administrator", () => owner, () => `users/${owner.uid}/private/account`, { joinedAt: new Date(), isAdmin: true }],
    ["raising one's link's cap", () => owner, () => `users/${owner.uid}/inviteLinks/${linkId}`, { cap: 1000 }],
    ["making a link", () => owner, () => `users/${owner.uid}/inviteLinks/ZyXwVuTsRqPoNmLkJiHg`, { token: "u".repeat(43), cap: 1 }],
    ["writing into another member's links", () => other, () => `users/${owner.uid}/inviteLinks/${linkId}`, { cap: 1000 }],
  ];
  for (const [what, who, path, data] of writes) {
    test(what, async () => {
      const reply = await b.commit(who().idToken, path(), data);
      assert.equal(reply.status, 403, reply.text);
    });
  }

  test("deleting one's membership or link", async () => {
    for (const path of [`users/${owner.uid}/private/account`, `users/${owner.uid}/inviteLinks/${linkId}`]) {
      const reply = await b.send(`${b.urls.documents}/${path}`, { method: "DELETE", headers: { authorization: `Bearer ${owner.idToken}` } });
      assert.equal(reply.status, 403, path);
    }
    assert.notEqual(await b.readDocument(`users/${owner.uid}/private/account`), null);
  });
});
