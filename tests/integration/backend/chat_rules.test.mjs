// The chat's server side as the running local backend enforces it: only a circle's members read and write
// its messages, posts, operation records, keys and media objects; creates carry the sender's own uid and the
// server's time; edits and deletions are the sender's, one revision up, each under a new operation record,
// so a resent write never lands twice; "storeChatMessageKey" accepts the same key again and refuses another.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

let alice; // a member of circle c1, the sender
let bob;   // another member of c1
let eve;   // a member of the network, not of c1
const circle = "c1";
const id = (tag) => tag.repeat(20).slice(0, 20);
const hash = "a".repeat(64);

before(async () => {
  await b.wipe();
  alice = await b.member("alice@larkspan.test");
  bob = await b.member("bob@larkspan.test");
  eve = await b.member("eve@larkspan.test");
  for (const who of [alice, bob]) await b.writeDocument(`circles/${circle}/members/${who.uid}`, { joinedAt: new Date() });
});

const docName = (path) => `projects/${b.config.projectId}/databases/(default)/documents/${path}`;

// One commit of several writes, as a client transaction sends it; serverTime names the fields set to the
// request's time.
function commit(idToken, writes) {
  return b.send(`${b.urls.documents}:commit`, {
    method: "POST",
    headers: idToken ? { authorization: `Bearer ${idToken}` } : {},
    body: {
      writes: writes.map(({ path, data, serverTime = [], mask = null }) => ({
        update: { name: docName(path), fields: b.toFields(data) },
        ...(mask ? { updateMask: { fieldPaths: mask } } : {}),
        ...(serverTime.length ? { updateTransforms: serverTime.map((f) => ({ fieldPath: f, setToServerValue: "REQUEST_TIME" })) } : {}),
      })),
    },
  });
}

const record = (path, operationId, kind, revision) => ({
  path: `${path}/operations/${operationId}`, data: { kind, revision, requestHash: hash }, serverTime: ["createdAt"],
});

function createMessage(who, messageId, { text = "hello", sealed = false, senderId = who.uid, withRecord = true, clientTime = false } = {}) {
  const path = `circles/${circle}/messages/${messageId}`;
  const data = { senderId, type: "text", text: sealed ? null : text, media: [], editedAt: null, deleted: false, revision: 0, lastOperationId: messageId };
  if (sealed) Object.assign(data, { encryptionVersion: 1, encryptedText: "Y2lwaGVy", encryptionNonce: "bm9uY2U=", encryptionMac: "dGFn", encryptionKeyId: messageId });
  if (clientTime) Object.assign(data, { createdAt: new Date(), updatedAt: new Date() });
  const writes = [{ path, data, serverTime: clientTime ? [] : ["createdAt", "updatedAt"] }];
  if (withRecord) writes.push(record(path, messageId, "create", 0));
  return commit(who.idToken, writes);
}

function changeMessage(who, messageId, operationId, revision, { deleted = false } = {}) {
  const path = `circles/${circle}/messages/${messageId}`;
  const fields = deleted
    ? { text: null, encryptionVersion: 0, encryptedText: null, encryptionNonce: null, encryptionMac: null, encryptionKeyId: null, media: [], deleted: true, revision, lastOperationId: operationId }
    : { text: null, encryptionVersion: 1, encryptedText: "bmV3", encryptionNonce: "bm9uY2U=", encryptionMac: "dGFn", encryptionKeyId: operationId, deleted: false, revision, lastOperationId: operationId };
  return commit(who.idToken, [
    { path, data: fields, mask: Object.keys(fields), serverTime: ["editedAt", "updatedAt"] },
    record(path, operationId, deleted ? "delete" : "edit", revision),
  ]);
}

describe("messages", () => {
  test("a member creates a text message with its record; a resend cannot land again", async () => {
    assert.equal((await createMessage(alice, id("a"))).status, 200);
    assert.equal((await createMessage(alice, id("a"))).status, 403);
  });

  const refused = [
    ["a non-member's message", () => createMessage(eve, id("b"))],
    ["a message in another's name", () => createMessage(bob, id("c"), { senderId: alice.uid })],
    ["a message without its operation record", () => createMessage(alice, id("d"), { withRecord: false })],
    ["a message with the client's time", () => createMessage(alice, id("e"), { clientTime: true })],
    ["an empty text", () => createMessage(alice, id("f"), { text: "" })],
    ["a text of 4,001 characters", () => createMessage(alice, id("g"), { text: "x".repeat(4001) })],
    ["a text of 4,001 emoji", () => createMessage(alice, id("i"), { text: "😀".repeat(4001) })],
    ["a message signed out", () => createMessage({ uid: alice.uid, idToken: null }, id("h"))],
  ];
  for (const [what, write] of refused) {
    test(`refused: ${what}`, async () => assert.equal((await write()).status, 403));
  }

  test("4,000 code points pass, however many bytes they take", async () => {
    assert.equal((await createMessage(alice, id("j"), { text: "😀".repeat(4000) })).status, 200);
  });

  test("the sender edits and deletes, one revision up, each under a new operation", async () => {
    assert.equal((await createMessage(alice, id("k"), { sealed: true })).status, 200);
    assert.equal((await changeMessage(bob, id("k"), id("x"), 1)).status, 403, "another's edit");
    assert.equal((await changeMessage(alice, id("k"), id("y"), 2)).status, 403, "a skipped revision");
    assert.equal((await changeMessage(alice, id("k"), id("k"), 1)).status, 403, "a used operation id");
    assert.equal((await changeMessage(alice, id("k"), id("z"), 1)).status, 200);
    assert.equal((await changeMessage(alice, id("k"), id("z"), 2)).status, 403, "the edit resent");
    assert.equal((await changeMessage(alice, id("k"), id("w"), 2, { deleted: true })).status, 200);
    assert.equal((await changeMessage(alice, id("k"), id("v"), 3)).status, 403, "an edit after the deletion");
    const stored = await b.readDocument(`circles/${circle}/messages/${id("k")}`);
    assert.equal(stored.revision, 2);
    assert.equal(stored.deleted, true);
    assert.deepEqual(stored.media, []);
  });

  test("members read messages and records; others do not", async () => {
    const path = `circles/${circle}/messages/${id("a")}`;
    const get = (p, who) => b.send(`${b.urls.documents}/${p}`, { headers: who ? { authorization: `Bearer ${who.idToken}` } : {} });
    assert.equal((await get(path, bob)).status, 200);
    assert.equal((await get(`${path}/operations/${id("a")}`, bob)).status, 200);
    assert.equal((await get(path, eve)).status, 403);
    assert.equal((await get(path, null)).status, 403);
  });
});

describe("history and read marks", () => {
  // The chat's history query as the client sends it: newest first by time then id, after a cursor.
  const history = (who, after = null) => b.send(`${b.urls.documents}/circles/${circle}:runQuery`, {
    method: "POST",
    headers: who ? { authorization: `Bearer ${who.idToken}` } : {},
    body: {
      structuredQuery: {
        from: [{ collectionId: "messages" }],
        orderBy: [
          { field: { fieldPath: "createdAt" }, direction: "DESCENDING" },
          { field: { fieldPath: "__name__" }, direction: "DESCENDING" },
        ],
        ...(after ? { startAt: { values: [b.toValue(after.at), { referenceValue: docName(`circles/${circle}/messages/${after.id}`) }], before: false } } : {}),
        limit: 50,
      },
    },
  });

  test("members page through the history; others do not", async () => {
    const reply = await history(bob);
    assert.equal(reply.status, 200, reply.text);
    const names = JSON.parse(reply.text).filter((r) => r.document).map((r) => r.document.name.split("/").pop());
    assert.ok(names.length > 0);
    const newest = JSON.parse(reply.text).find((r) => r.document).document;
    const older = await history(bob, { at: new Date(newest.fields.createdAt.timestampValue), id: names[0] });
    assert.equal(older.status, 200, older.text);
    assert.ok(!older.text.includes(`/messages/${names[0]}"`), "the cursor's own message is not repeated");
    assert.equal((await history(eve)).status, 403);
    assert.equal((await history(null)).status, 403);
  });

  // Only the member's own read mark, only to the server's time, only while the member document exists.
  const cases = [
    ["one's own mark, the server's time", () => bob, () => bob.uid, {}, ["lastReadAt"], 200],
    ["one's own mark, a time the client chose", () => bob, () => bob.uid, { lastReadAt: new Date(0) }, [], 403],
    ["another member's mark", () => bob, () => alice.uid, {}, ["lastReadAt"], 403],
    ["a non-member's own document in the circle", () => eve, () => eve.uid, {}, ["lastReadAt"], 403],
    ["signed out", () => ({ idToken: null }), () => bob.uid, {}, ["lastReadAt"], 403],
  ];
  for (const [what, who, uid, data, serverTime, status] of cases) {
    test(`read mark: ${what}`, async () => {
      const reply = await b.commit(who().idToken, `circles/${circle}/members/${uid()}`, data, { mask: ["lastReadAt"], serverTime });
      assert.equal(reply.status, status, reply.text);
    });
  }
});

describe("posts", () => {
  const post = (who, postId, extra = {}) => {
    const path = `circles/${circle}/posts/${postId}`;
    return commit(who.idToken, [
      { path, data: { authorUid: who.uid, text: "a post", media: [], editedAt: null, deleted: false, revision: 0, lastOperationId: postId, commentCount: 0, reactionCount: 0, ...extra }, serverTime: ["createdAt", "updatedAt"] },
      record(path, postId, "create", 0),
    ]);
  };
  test("a member posts; a non-member and a post with counts do not", async () => {
    assert.equal((await post(alice, id("p"))).status, 200);
    assert.equal((await post(eve, id("q"))).status, 403);
    assert.equal((await post(alice, id("r"), { commentCount: 5 })).status, 403);
    assert.equal((await post(alice, id("s"), { type: "text" })).status, 403);
  });
});

describe("storeChatMessageKey", () => {
  const key = randomBytes(32).toString("base64");
  const payload = (over = {}) => ({ circleId: circle, messageId: id("m"), operationId: id("m"), kind: "create", revision: 0, key, ...over });

  test("the same key again is accepted; another key under the id is refused", async () => {
    assert.equal((await b.call("storeChatMessageKey", payload(), alice.idToken)).status, 200);
    assert.equal((await b.call("storeChatMessageKey", payload(), alice.idToken)).status, 200);
    const other = await b.call("storeChatMessageKey", payload({ key: randomBytes(32).toString("base64") }), alice.idToken);
    assert.equal(other.reason, "key-conflict");
    const stored = await b.readDocument(`circles/${circle}/messages/${id("m")}/keys/${id("m")}`);
    assert.equal(stored.key, key);
  });

  test("members read keys; others do not", async () => {
    const path = `${b.urls.documents}/circles/${circle}/messages/${id("m")}/keys/${id("m")}`;
    assert.equal((await b.send(path, { headers: { authorization: `Bearer ${bob.idToken}` } })).status, 200);
    assert.equal((await b.send(path, { headers: { authorization: `Bearer ${eve.idToken}` } })).status, 403);
  });

  const refusals = [
    ["a non-member", () => eve, payload({ messageId: id("n"), operationId: id("n") }), "not-a-member"],
    ["an edit's key from another member", () => bob, payload({ messageId: id("a"), operationId: id("t"), kind: "edit", revision: 1 }), "not-the-sender"],
    ["a short key", () => alice, payload({ messageId: id("o"), operationId: id("o"), key: "a2V5" }), "invalid-payload"],
    ["a create under another id", () => alice, payload({ operationId: id("u") }), "invalid-payload"],
    ["a circle path", () => alice, payload({ circleId: "c1/messages" }), "invalid-payload"],
  ];
  for (const [what, who, data, reason] of refusals) {
    test(`refused: ${what}`, async () => assert.equal((await b.call("storeChatMessageKey", data, who().idToken)).reason, reason));
  }
  test("refused: signed out", async () => {
    assert.equal((await b.call("storeChatMessageKey", payload(), null)).code, "UNAUTHENTICATED");
  });
});

describe("media objects", () => {
  async function upload(who, name, senderId, contentType = "image/png") {
    const bucket = encodeURIComponent(b.config.storageBucket);
    const auth = { authorization: `Firebase ${who.idToken}` };
    const bytes = new Uint8Array([1, 2, 3]);
    const started = await b.send(`${b.urls.storage}/v0/b/${bucket}/o?name=${encodeURIComponent(name)}`, {
      method: "POST",
      headers: { ...auth, "x-goog-upload-protocol": "resumable", "x-goog-upload-command": "start",
        "x-goog-upload-header-content-length": "3", "x-goog-upload-header-content-type": contentType },
      body: { name, size: "3", contentType, metadata: { senderId } },
    });
    if (started.status !== 200) return started.status;
    return (await b.send(started.headers.get("x-goog-upload-url"), {
      method: "POST", headers: { ...auth, "x-goog-upload-command": "upload, finalize", "x-goog-upload-offset": "0" }, body: bytes,
    })).status;
  }
  const object = `circles/${circle}/messages/${id("m")}/${id("i")}.png`;

  test("a member stores an object marked with their own uid; members read it", async () => {
    assert.equal(await upload(alice, object, alice.uid), 200);
    const get = (who) => b.send(b.objectUrl(object), { headers: { authorization: `Firebase ${who.idToken}` } });
    assert.equal((await get(bob)).status, 200);
    assert.equal((await get(eve)).status, 403);
  });
  const refused = [
    ["a non-member's object", () => upload(eve, `circles/${circle}/messages/${id("m")}/${id("j")}.png`, eve.uid)],
    ["an object in another's name", () => upload(bob, `circles/${circle}/messages/${id("m")}/${id("k")}.png`, alice.uid)],
    ["another member replacing it", () => upload(bob, object, bob.uid)],
    ["an unsendable type", () => upload(alice, `circles/${circle}/messages/${id("m")}/${id("l")}.png`, alice.uid, "text/html")],
    ["a name outside the pattern", () => upload(alice, `circles/${circle}/messages/${id("m")}/../x.png`, alice.uid)],
    ["another folder", () => upload(alice, `circles/${circle}/gallery/${id("m")}/${id("n")}.png`, alice.uid)],
  ];
  for (const [what, write] of refused) {
    test(`refused: ${what}`, async () => assert.notEqual(await write(), 200));
  }
});
