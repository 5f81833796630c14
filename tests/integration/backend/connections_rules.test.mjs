// The access rules of connections, blocks and connection requests, as the running local backend enforces
// them: each member reads their own connections and blocks and the requests they are party to; nobody
// writes any of them from a client.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

let ann;
let bob;
let cat;
let requestId;

before(async () => {
  await b.wipe();
  [ann, bob, cat] = [await b.member("ann@larkspan.test"), await b.member("bob@larkspan.test"), await b.member("cat@larkspan.test")];
  const now = new Date();
  requestId = `${ann.uid}_${bob.uid}`;
  await b.writeDocument(`connectionRequests/${requestId}`, {
    fromUid: ann.uid, toUid: bob.uid, status: "pending", source: "contacts", senderVisible: true, createdAt: now, updatedAt: now,
  });
  await b.writeDocument(`users/${ann.uid}/connections/${cat.uid}`, { otherUid: cat.uid, since: now, source: "contacts" });
  await b.writeDocument(`users/${ann.uid}/blocks/${bob.uid}`, { otherUid: bob.uid, createdAt: now });
});

const get = (path, idToken) => b.send(`${b.urls.documents}/${path}`, { headers: idToken ? { authorization: `Bearer ${idToken}` } : {} });

// The client's live queries of requests: by recipient, or by sender.
const requestsQuery = (field, uid, idToken) => b.send(`${b.urls.documents}:runQuery`, {
  method: "POST",
  headers: idToken ? { authorization: `Bearer ${idToken}` } : {},
  body: {
    structuredQuery: {
      from: [{ collectionId: "connectionRequests" }],
      where: { compositeFilter: { op: "AND", filters: [
        { fieldFilter: { field: { fieldPath: field }, op: "EQUAL", value: { stringValue: uid } } },
        { fieldFilter: { field: { fieldPath: "status" }, op: "EQUAL", value: { stringValue: "pending" } } },
      ] } },
    },
  },
});

describe("reading", () => {
  const cases = [
    ["one's own connection", () => `users/${ann.uid}/connections/${cat.uid}`, () => ann, 200],
    ["another member's connection", () => `users/${ann.uid}/connections/${cat.uid}`, () => cat, 403],
    ["a connection signed out", () => `users/${ann.uid}/connections/${cat.uid}`, () => null, 403],
    ["one's own block", () => `users/${ann.uid}/blocks/${bob.uid}`, () => ann, 200],
    ["a block of oneself by another", () => `users/${ann.uid}/blocks/${bob.uid}`, () => bob, 403],
    ["a request one sent", () => `connectionRequests/${requestId}`, () => ann, 200],
    ["a request one received", () => `connectionRequests/${requestId}`, () => bob, 200],
    ["a request of two others", () => `connectionRequests/${requestId}`, () => cat, 403],
    ["a request signed out", () => `connectionRequests/${requestId}`, () => null, 403],
    ["an e-mail invitation", () => "emailInvites/AbCdEfGhIjKlMnOpQrSt", () => ann, 403],
  ];
  for (const [what, path, who, status] of cases) {
    test(what, async () => {
      const reply = await get(path(), who()?.idToken);
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("the request queries: only for one's own side", async () => {
    const ids = (reply) => reply.json.filter((r) => r.document).map((r) => r.document.name.split("/").pop());
    const incoming = await requestsQuery("toUid", bob.uid, bob.idToken);
    assert.equal(incoming.status, 200, incoming.text);
    assert.deepEqual(ids(incoming), [requestId]);
    const outgoing = await requestsQuery("fromUid", ann.uid, ann.idToken);
    assert.deepEqual(ids(outgoing), [requestId]);
    assert.equal((await requestsQuery("toUid", bob.uid, cat.idToken)).status, 403);
    assert.equal((await requestsQuery("toUid", bob.uid, null)).status, 403);
  });
});

describe("client writes are refused", () => {
  const writes = [
    ["connecting oneself", () => bob, () => `users/${bob.uid}/connections/${ann.uid}`, () => ({ otherUid: ann.uid, since: new Date(), source: "contacts" })],
    ["lifting a block of oneself", () => bob, () => `users/${ann.uid}/blocks/${bob.uid}`, () => ({ otherUid: "x", createdAt: new Date() })],
    ["blocking directly", () => bob, () => `users/${bob.uid}/blocks/${ann.uid}`, () => ({ otherUid: ann.uid, createdAt: new Date() })],
    ["accepting a request directly", () => bob, () => `connectionRequests/${requestId}`, () => ({ status: "accepted" })],
    ["making a request directly", () => cat, () => `connectionRequests/${cat.uid}_${bob.uid}`, () => ({
      fromUid: cat.uid, toUid: bob.uid, status: "pending", source: "contacts", senderVisible: true, createdAt: new Date(), updatedAt: new Date() })],
  ];
  for (const [what, who, path, data] of writes) {
    test(what, async () => {
      const reply = await b.commit(who().idToken, path(), data());
      assert.equal(reply.status, 403, reply.text);
    });
  }

  test("deleting a connection or a block", async () => {
    for (const path of [`users/${ann.uid}/connections/${cat.uid}`, `users/${ann.uid}/blocks/${bob.uid}`]) {
      const reply = await b.send(`${b.urls.documents}/${path}`, { method: "DELETE", headers: { authorization: `Bearer ${ann.idToken}` } });
      assert.equal(reply.status, 403, path);
    }
  });
});
