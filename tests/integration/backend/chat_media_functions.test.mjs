// The chat's media documents against the running local backend: a message that lists stored originals gets
// one document per original, with sizes, durations and renditions made from the real files; members read
// the documents and renditions, nobody else; "discardMedia" removes a sender's unsent or failed media and
// nothing else.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { before, describe, test } from "node:test";
import { promisify } from "node:util";

import * as b from "./support/backend.mjs";

const run = promisify(execFile);
let alice; // sender, member of c1
let bob;   // member of c1
let eve;   // not a member of c1
const circle = "c1";
let counter = 0;
const newId = () => `m${String(++counter).padStart(4, "0")}${"x".repeat(15)}`;
const files = {};

async function made(name, args) {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), "media-test-"));
  const file = path.join(dir, name);
  await run("ffmpeg", ["-v", "error", ...args, file]);
  const bytes = await fs.readFile(file);
  await fs.rm(dir, { recursive: true, force: true });
  return bytes;
}

before(async () => {
  await b.wipe();
  alice = await b.member("alice@larkspan.test");
  bob = await b.member("bob@larkspan.test");
  eve = await b.member("eve@larkspan.test");
  await b.writeDocument(`circles/${circle}`, { name: "Friends", mediaCount: 0, photoCount: 0, videoCount: 0 });
  for (const who of [alice, bob]) await b.writeDocument(`circles/${circle}/members/${who.uid}`, { joinedAt: new Date() });
  files.png = await made("a.png", ["-f", "lavfi", "-i", "color=c=red:size=300x200", "-frames:v", "1"]);
  files.mp4 = await made("a.mp4", ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "2", "-pix_fmt", "yuv420p"]);
  files.ogg = await made("a.ogg", ["-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:a", "libvorbis"]);
});

// A resumable upload as the client makes it, with its custom metadata.
async function upload(who, name, bytes, contentType, metadata) {
  const bucket = encodeURIComponent(b.config.storageBucket);
  const auth = { authorization: `Firebase ${who.idToken}` };
  const started = await b.send(`${b.urls.storage}/v0/b/${bucket}/o?name=${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { ...auth, "x-goog-upload-protocol": "resumable", "x-goog-upload-command": "start",
      "x-goog-upload-header-content-length": String(bytes.length), "x-goog-upload-header-content-type": contentType },
    body: { name, contentType, metadata },
  });
  assert.equal(started.status, 200, started.text);
  const done = await b.send(started.headers.get("x-goog-upload-url"), {
    method: "POST", headers: { ...auth, "x-goog-upload-command": "upload, finalize", "x-goog-upload-offset": "0" }, body: bytes,
  });
  assert.equal(done.status, 200, done.text);
}

const original = (messageId, mediaId, ext) => `circles/${circle}/messages/${messageId}/${mediaId}.${ext}`;

async function send(who, messageId, media) {
  await b.writeDocument(`circles/${circle}/messages/${messageId}`, {
    senderId: who.uid, type: "media", text: null, media, createdAt: new Date(), updatedAt: new Date(), editedAt: null,
    deleted: false, revision: 0, lastOperationId: messageId,
  });
}

async function mediaDoc(mediaId, { timeoutMs = 60000 } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const doc = await b.readDocument(`circles/${circle}/media/${mediaId}`);
    if (doc) return doc;
    if (Date.now() > until) throw new Error(`no media document ${mediaId}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

const objectStatus = async (name, who = null) =>
  (await b.send(b.objectUrl(name), { headers: who ? { authorization: `Firebase ${who.idToken}` } : b.owner })).status;

describe("media documents", () => {
  const message = newId();
  const [photo, video, voice, attachment, broken] = [newId(), newId(), newId(), newId(), newId()];

  before(async () => {
    await upload(alice, original(message, photo, "png"), files.png, "image/png", { senderId: alice.uid });
    await upload(alice, original(message, video, "mp4"), files.mp4, "video/mp4", { senderId: alice.uid });
    await upload(alice, original(message, voice, "ogg"), files.ogg, "audio/ogg", { senderId: alice.uid });
    await upload(alice, original(message, attachment, "bin"), Buffer.from("notes"), "application/octet-stream",
      { senderId: alice.uid, fileName: "notes.txt" });
    await upload(alice, original(message, broken, "jpg"), Buffer.from("not a picture"), "image/jpeg", { senderId: alice.uid });
    await send(alice, message, [photo, video, voice, attachment, broken]);
  });

  test("a photo: ready, its upright size, a thumbnail and a display rendition", async () => {
    const doc = await mediaDoc(photo);
    assert.equal(doc.status, "ready");
    assert.equal(doc.kind, "image");
    assert.equal(doc.messageId, message);
    assert.equal(doc.senderId, alice.uid);
    assert.equal(doc.originalPath, original(message, photo, "png"));
    assert.deepEqual([doc.width, doc.height, doc.bytes], [300, 200, files.png.length]);
    assert.equal(doc.thumbPath, `circles/${circle}/media/${photo}/thumb.jpg`);
    assert.equal(doc.displayPath, `circles/${circle}/media/${photo}/display.jpg`);
    assert.ok(doc.createdAt instanceof Date);
    const thumb = await b.send(b.objectUrl(doc.thumbPath), { headers: b.owner });
    assert.equal(thumb.json.contentType, "image/jpeg");
  });

  test("a video: its duration from the file, a poster thumbnail, played from the original", async () => {
    const doc = await mediaDoc(video);
    assert.equal(doc.status, "ready");
    assert.deepEqual([doc.kind, doc.width, doc.height], ["video", 320, 240]);
    assert.ok(Math.abs(doc.durationMs - 2000) <= 100, `durationMs ${doc.durationMs}`);
    assert.equal(doc.thumbPath, `circles/${circle}/media/${video}/thumb.jpg`);
    assert.equal(doc.displayPath, null);
  });

  test("a voice note has its duration; a file keeps its name; neither has renditions", async () => {
    const note = await mediaDoc(voice);
    assert.equal(note.kind, "voice");
    assert.ok(Math.abs(note.durationMs - 1500) <= 100, `durationMs ${note.durationMs}`);
    const file = await mediaDoc(attachment);
    assert.deepEqual([file.kind, file.status, file.fileName, file.bytes, file.thumbPath], ["file", "ready", "notes.txt", 5, null]);
  });

  test("an original that is not what its kind says fails", async () => {
    const doc = await mediaDoc(broken);
    assert.deepEqual([doc.kind, doc.status, doc.thumbPath], ["image", "failed", null]);
  });

  test("the circle counts its new photos and videos once, with one activity entry", async () => {
    await mediaDoc(broken);
    const c = await b.readDocument(`circles/${circle}`);
    assert.deepEqual([c.mediaCount, c.photoCount, c.videoCount], [2, 1, 1]);
    const activity = await b.readDocument(`circles/${circle}/activity/media_${message}`);
    assert.deepEqual([activity.kind, activity.actorUid, activity.count, activity.messageId], ["media", alice.uid, 2, message]);
    assert.deepEqual(activity.mediaIds.sort(), [photo, video].sort());
  });

  test("members read media documents and renditions; others do not", async () => {
    const doc = await mediaDoc(photo);
    const path = `circles/${circle}/media/${photo}`;
    assert.equal((await b.readDocument(path, bob.idToken)).status, "ready");
    assert.equal((await b.readDocument(path, eve.idToken)).status, 403);
    assert.equal(await objectStatus(doc.thumbPath, bob), 200);
    assert.equal(await objectStatus(doc.thumbPath, eve), 403);
    const write = await b.commit(bob.idToken, `circles/${circle}/media/${newId()}`, { messageId: message, kind: "image", status: "ready" });
    assert.equal(write.status, 403);
  });

  test("an original stored by another member under the message fails", async () => {
    const other = newId();
    const mine = newId();
    await upload(bob, original(other, mine, "png"), files.png, "image/png", { senderId: bob.uid });
    await send(alice, other, [mine]);
    assert.equal((await mediaDoc(mine)).status, "failed");
  });
});

describe("discardMedia", () => {
  test("removes the sender's unsent originals", async () => {
    const message = newId();
    const mediaId = newId();
    await upload(alice, original(message, mediaId, "png"), files.png, "image/png", { senderId: alice.uid });
    const r = await b.call("discardMedia", { circleId: circle, messageId: message, mediaIds: [mediaId] }, alice.idToken);
    assert.equal(r.status, 200, JSON.stringify(r.error));
    assert.deepEqual(r.result, { ok: true });
    assert.equal(await objectStatus(original(message, mediaId, "png")), 404);
  });

  test("removes a failed item of a sent message with its document", async () => {
    const message = newId();
    const mediaId = newId();
    await upload(alice, original(message, mediaId, "jpg"), Buffer.from("broken"), "image/jpeg", { senderId: alice.uid });
    await send(alice, message, [mediaId]);
    assert.equal((await mediaDoc(mediaId)).status, "failed");
    const r = await b.call("discardMedia", { circleId: circle, messageId: message, mediaIds: [mediaId] }, alice.idToken);
    assert.equal(r.status, 200, JSON.stringify(r.error));
    assert.equal(await b.readDocument(`circles/${circle}/media/${mediaId}`), null);
    assert.equal(await objectStatus(original(message, mediaId, "jpg")), 404);
  });

  test("refuses and keeps everything", async () => {
    const message = newId();
    const mediaId = newId();
    await upload(alice, original(message, mediaId, "png"), files.png, "image/png", { senderId: alice.uid });
    await send(alice, message, [mediaId]);
    assert.equal((await mediaDoc(mediaId)).status, "ready");
    const payload = { circleId: circle, messageId: message, mediaIds: [mediaId] };
    const cases = [
      ["a sent message's ready media", payload, alice, "failed-precondition", "media-sent"],
      ["another member's media", payload, bob, "permission-denied", "not-the-sender"],
      ["a non-member", payload, eve, "permission-denied", "not-a-member"],
      ["signed out", payload, null, "unauthenticated", "signed-out"],
      ["no media ids", { ...payload, mediaIds: [] }, alice, "invalid-argument", "invalid-payload"],
      ["eleven media ids", { ...payload, mediaIds: Array.from({ length: 11 }, newId) }, alice, "invalid-argument", "invalid-payload"],
      ["a path as a media id", { ...payload, mediaIds: ["../../x"] }, alice, "invalid-argument", "invalid-payload"],
      ["a path as the circle", { ...payload, circleId: "c1/messages" }, alice, "invalid-argument", "invalid-payload"],
    ];
    for (const [what, data, who, code, reason] of cases) {
      const r = await b.call("discardMedia", data, who?.idToken ?? null);
      assert.deepEqual([r.code?.toLowerCase().replace(/_/g, "-"), r.reason], [code, reason], what);
    }
    assert.equal((await b.readDocument(`circles/${circle}/media/${mediaId}`)).status, "ready");
    assert.equal(await objectStatus(original(message, mediaId, "png")), 200);
  });
});
