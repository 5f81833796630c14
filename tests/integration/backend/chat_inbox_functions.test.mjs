// The members' inbox entries against the running local backend: a new message sets everyone's preview and
// time and raises the unread count of the others who had not read past it; a read mark recounts; a
// redelivered event changes nothing; previews never carry a sealed text. The preview table runs on the
// built functions alone.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import * as b from "./support/backend.mjs";

// The built functions, run in this process against the same emulators (as a second delivery of an event).
process.env.FIRESTORE_EMULATOR_HOST ??= `${b.config.host}:${b.config.ports.firestore}`;
process.env.GCLOUD_PROJECT ??= b.config.projectId;
const lib = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/functions/lib");
const require = createRequire(path.join(lib, "index.js"));
const { previewOf } = require("./chat/previews.js");
const { countMessage, recountUnread } = require("./chat/inbox.js");
const { adminApp } = require("./shared/admin.js");
const { getFirestore } = require("firebase-admin/firestore");

const circle = "c1";
let alice; // sends most messages
let bob;
let carol;
let counter = 0;
const newId = () => `i${String(++counter).padStart(4, "0")}${"x".repeat(15)}`;
const entryPath = (who) => `users/${who.uid}/circles/${circle}`;
const entry = (who) => b.readDocument(entryPath(who));
const kLongAgo = new Date("2026-01-01T00:00:00Z");

async function until(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// A message as the client creates it; `createdAt` stands for the server's time of the write.
async function send(who, fields = {}, createdAt = new Date()) {
  const id = newId();
  await b.writeDocument(`circles/${circle}/messages/${id}`, {
    senderId: who.uid, type: "text", text: "hello", media: [], createdAt, updatedAt: createdAt, editedAt: null,
    deleted: false, revision: 0, lastOperationId: id, ...fields,
  });
  await until(`the mark of ${id}`, () => b.readDocument(`circles/${circle}/unreadMarks/${id}`));
  return id;
}

// The member's read mark as the client sets it: the server's time on its own member document.
async function read(who) {
  const r = await b.commit(who.idToken, `circles/${circle}/members/${who.uid}`, {}, { mask: ["lastReadAt"], serverTime: ["lastReadAt"] });
  assert.equal(r.status, 200, r.text);
}

const unread = async (who) => (await entry(who)).unreadCount;

describe("previews", () => {
  const message = (fields) => ({ get: (key) => fields[key] });
  const astral = "😀".repeat(150);
  const cases = [
    ["a plain text, trimmed", { text: "  Hello there \n" }, [], "Hello there"],
    ["a long text, cut at 140 code points", { text: astral }, [], "😀".repeat(140)],
    ["a sealed text", { text: null, encryptionVersion: 1, encryptedText: "c2VhbGVk" }, [], "New message"],
    ["a sealed text with a photo", { text: null, encryptionVersion: 1, encryptedText: "c2VhbGVk" }, ["image"], "New message"],
    ["one photo", { text: null }, ["image"], "Photo"],
    ["three photos", { text: null }, ["image", "image", "image"], "3 photos"],
    ["one voice note", { text: null }, ["voice"], "Voice note"],
    ["two files", { text: null }, ["file", "file"], "2 files"],
    ["a video and a file", { text: null }, ["video", "file"], "2 attachments"],
    ["media whose originals are gone", { text: null }, [], "New message"],
  ];
  for (const [name, fields, kinds, want] of cases) {
    test(name, () => assert.equal(previewOf(message(fields), kinds), want));
  }
});

describe("inbox entries", () => {
  before(async () => {
    await b.wipe();
    alice = await b.member("alice@larkspan.test");
    bob = await b.member("bob@larkspan.test");
    carol = await b.member("carol@larkspan.test");
    await b.writeDocument(`circles/${circle}`, { name: "Friends", memberCount: 3, createdAt: kLongAgo });
    for (const who of [alice, bob, carol]) {
      await b.writeDocument(`circles/${circle}/members/${who.uid}`, { uid: who.uid, role: "member", joinedAt: kLongAgo });
      await b.writeDocument(entryPath(who), {
        name: "Friends", lastMessagePreview: null, updatedAt: kLongAgo, unreadCount: 0, muted: false, archivedAt: null,
        eventEndsAt: null, hidden: false, directPartnerUid: null,
      });
    }
  });

  test("a message: everyone's preview and time, one more unread for the others only", async () => {
    const at = new Date();
    await send(alice, { text: "  Dinner at eight? " }, at);
    for (const who of [alice, bob, carol]) {
      const doc = await entry(who);
      assert.equal(doc.lastMessagePreview, "Dinner at eight?");
      assert.equal(doc.updatedAt.getTime(), at.getTime());
      assert.equal(doc.unreadCount, who === alice ? 0 : 1);
    }
    assert.equal((await entry(bob)).name, "Friends");
  });

  test("a second delivery of the same event changes nothing", async () => {
    const id = await send(alice, { text: "once" });
    const first = await Promise.all([alice, bob, carol].map(entry));
    const snapshot = await getFirestore(adminApp()).doc(`circles/${circle}/messages/${id}`).get();
    await countMessage(circle, snapshot);
    assert.deepEqual(await Promise.all([alice, bob, carol].map(entry)), first);
  });

  test("a read mark recounts: zero after reading, the others' later messages only, never one's own", async () => {
    await read(bob);
    await until("bob's count to fall", async () => (await unread(bob)) === 0);
    await send(carol, { text: "after bob read" });
    await send(bob, { text: "bob's own" });
    assert.equal(await unread(bob), 1);
    await recountUnread(circle, bob.uid);  // the count kept by each message agrees with a recount
    assert.equal(await unread(bob), 1);
    assert.equal(await unread(alice), 2);  // carol's and bob's; alice's own never counted
  });

  test("a message older than the newest leaves the preview and time; older than a read mark, the count", async () => {
    await read(carol);
    await until("carol's count to fall", async () => (await unread(carol)) === 0);
    const newest = await entry(carol);
    await send(alice, { text: "late delivery" }, new Date(Date.now() - 60 * 60 * 1000));
    const after = await entry(carol);
    assert.equal(after.lastMessagePreview, newest.lastMessagePreview);
    assert.equal(after.updatedAt.getTime(), newest.updatedAt.getTime());
    assert.equal(after.unreadCount, 0);
    assert.equal(await unread(bob), 1);  // older than bob's read mark too
  });

  test("a sealed text shows no text in anyone's entry", async () => {
    await send(alice, { text: null, encryptionVersion: 1, encryptedText: "c2VjcmV0", encryptionNonce: "bm9uY2U=",
      encryptionMac: "bWFj", encryptionKeyId: "k" });
    for (const who of [alice, bob, carol]) assert.equal((await entry(who)).lastMessagePreview, "New message");
  });

  test("a media message's preview names its kinds from the stored originals", async () => {
    const id = newId();
    const [photo, other] = [newId(), newId()];
    for (const m of [photo, other]) {
      assert.equal(await b.upload(`circles/${circle}/messages/${id}/${m}.jpg`, Buffer.from("jpeg"), "image/jpeg"), 200);
    }
    const at = new Date();
    await b.writeDocument(`circles/${circle}/messages/${id}`, {
      senderId: alice.uid, type: "media", text: null, media: [photo, other], createdAt: at, updatedAt: at,
      editedAt: null, deleted: false, revision: 0, lastOperationId: id,
    });
    await until("the photos' preview", async () => (await entry(bob)).lastMessagePreview === "2 photos");
  });

  test("an entry that is gone is not made again; members read no marks", async () => {
    await b.send(`${b.urls.documents}/${entryPath(carol)}`, { method: "DELETE", headers: b.owner });
    const id = await send(alice, { text: "carol left" });
    assert.equal(await entry(carol), null);
    const r = await b.send(`${b.urls.documents}/circles/${circle}/unreadMarks/${id}`,
      { headers: { authorization: `Bearer ${bob.idToken}` } });
    assert.equal(r.status, 403);
  });
});
