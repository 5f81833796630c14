// The media documents circles/{c}/media/{mediaId}, which clients only read:
//   { messageId, senderId, kind, status "ready"|"failed", originalPath, fileName|null, displayPath|null,
//     thumbPath|null, width|null, height|null, durationMs|null, bytes, createdAt }
// A message or post lists its media ids when it is created, after the client has stored every original at
// circles/{c}/{messages|posts}/{id}/{mediaId}.{extension}. Its creation makes the documents: each original is
// read, checked against its kind, measured, and given renditions at circles/{c}/media/{mediaId}/thumb.jpg
// (tiles) and display.jpg (photos in large); then one transaction creates the missing documents, counts the
// circle's new photos and videos and adds the circle's "media" activity. A second delivery of the event finds
// the documents there and changes nothing.
//
// "discardMedia" {circleId, messageId, mediaIds} removes media of a message that will never be sent, or that
// failed: only the member who sent them, only while the message does not carry them as ready media.
import { randomUUID } from "node:crypto";
import { createWriteStream } from "node:fs";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { pipeline } from "node:stream/promises";

import { FieldValue, type DocumentSnapshot } from "firebase-admin/firestore";
import { getStorage } from "firebase-admin/storage";
import { logger } from "firebase-functions/v2";
import { onCall } from "firebase-functions/v2/https";
import { onDocumentCreated, type FirestoreEvent, type QueryDocumentSnapshot } from "firebase-functions/v2/firestore";

import { db, decide } from "../circles/records";
import { adminApp } from "../shared/admin";
import { requireUid } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { factsOf, kMediaTypes, type Facts, type MediaKind } from "./media_files";
import { excerpt } from "./previews";

const kClientId = /^[A-Za-z0-9]{20}$/;
const kMostMedia = 10;

export type Collection = "messages" | "posts";

export const mediaPath = (circleId: string, mediaId: string) => `circles/${circleId}/media/${mediaId}`;
export const renditionPath = (circleId: string, mediaId: string, name: "thumb" | "display") =>
  `circles/${circleId}/media/${mediaId}/${name}.jpg`;
const originalsPrefix = (circleId: string, collection: Collection, id: string) =>
  `circles/${circleId}/${collection}/${id}/`;

function bucket() {
  return getStorage(adminApp()).bucket();
}

interface Original {
  name: string;
  extension: string;
  contentType: string;
  bytes: number;
  senderId: string | null;
  fileName: string | null;
}

// The stored originals under a message's folder, by media id. Names that are not "{mediaId}.{extension}" of
// the table are no media of ours and are left out.
export async function originalsOf(circleId: string, collection: Collection, id: string): Promise<Map<string, Original>> {
  const prefix = originalsPrefix(circleId, collection, id);
  const [files] = await bucket().getFiles({ prefix });
  const out = new Map<string, Original>();
  for (const file of files) {
    const match = /^([A-Za-z0-9]{20})\.([a-z0-9]+)$/.exec(file.name.slice(prefix.length));
    if (!match || !kMediaTypes[match[2]]) continue;
    const custom = (file.metadata.metadata ?? {}) as Record<string, unknown>;
    out.set(match[1], {
      name: file.name,
      extension: match[2],
      contentType: String(file.metadata.contentType ?? ""),
      bytes: Number(file.metadata.size ?? 0),
      senderId: typeof custom.senderId === "string" ? custom.senderId : null,
      fileName: typeof custom.fileName === "string" ? custom.fileName : null,
    });
  }
  return out;
}

interface Outcome {
  mediaId: string;
  kind: MediaKind;
  ready: boolean;
  fields: Record<string, unknown>;
}

// Reads one original into a temporary file, measures it and stores its renditions. A file that is not what
// its kind says, an original stored by someone else or of the wrong type, gives a failed document.
async function process(circleId: string, senderId: string, mediaId: string, original: Original): Promise<Outcome> {
  const { kind, contentType } = kMediaTypes[original.extension];
  const base = {
    senderId, kind, originalPath: original.name, fileName: kind === "file" ? original.fileName : null,
    displayPath: null as string | null, thumbPath: null as string | null, width: null as number | null,
    height: null as number | null, durationMs: null as number | null, bytes: original.bytes,
  };
  const failed = (why: string): Outcome => {
    logger.warn(`media ${mediaId} of circle ${circleId} failed: ${why}`);
    return { mediaId, kind, ready: false, fields: { ...base, status: "failed" } };
  };
  if (original.senderId !== senderId) return failed("stored by another member");
  if (original.contentType !== contentType) return failed(`content type ${original.contentType}`);
  if (kind === "file") return { mediaId, kind, ready: true, fields: { ...base, status: "ready" } };

  const dir = await fs.mkdtemp(path.join(os.tmpdir(), "larkspan-media-"));
  try {
    const local = path.join(dir, `original.${original.extension}`);
    await pipeline(bucket().file(original.name).createReadStream({ validation: false }), createWriteStream(local));
    let facts: Facts;
    try {
      facts = await factsOf(kind, local);
    } catch (e) {
      return failed(e instanceof Error ? e.message : String(e));
    }
    const fields: Record<string, unknown> = { ...base, status: "ready", width: facts.width ?? null,
      height: facts.height ?? null, durationMs: facts.durationMs ?? null };
    for (const [name, bytes] of [["thumb", facts.thumb], ["display", facts.display]] as const) {
      if (!bytes) continue;
      const where = renditionPath(circleId, mediaId, name);
      await bucket().file(where).save(bytes, {
        contentType: "image/jpeg", resumable: false, validation: false,
        metadata: { metadata: { firebaseStorageDownloadTokens: randomUUID() } },
      });
      fields[name === "thumb" ? "thumbPath" : "displayPath"] = where;
    }
    return { mediaId, kind, ready: true, fields };
  } finally {
    await fs.rm(dir, { recursive: true, force: true });
  }
}

function mediaIdsOf(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((v): v is string => typeof v === "string" && kClientId.test(v)))].slice(0, kMostMedia);
}

async function makeMedia(circleId: string, collection: Collection, snapshot: QueryDocumentSnapshot): Promise<void> {
  const id = snapshot.id;
  const senderId = snapshot.get(collection === "posts" ? "authorUid" : "senderId");
  const mediaIds = mediaIdsOf(snapshot.get("media"));
  if (typeof senderId !== "string" || mediaIds.length === 0) return;

  // Redelivered events skip the work already recorded.
  const known = await db().getAll(...mediaIds.map((m) => db().doc(mediaPath(circleId, m))));
  const todo = mediaIds.filter((_, i) => !known[i].exists);
  if (todo.length === 0) return;
  const originals = await originalsOf(circleId, collection, id);
  const outcomes: Outcome[] = [];
  for (const mediaId of todo) {
    const original = originals.get(mediaId);
    if (!original) {
      // Uploads are stored before their message; one that is missing was removed, and nothing can be shown.
      logger.warn(`media ${mediaId} of ${collection}/${id} in circle ${circleId} has no original`);
      continue;
    }
    outcomes.push(await process(circleId, senderId, mediaId, original));
  }
  if (outcomes.length === 0) return;

  const text = collection === "posts" ? snapshot.get("text") : null;
  await decide(async (tx) => {
    const circleRef = db().doc(`circles/${circleId}`);
    const refs = outcomes.map((o) => db().doc(mediaPath(circleId, o.mediaId)));
    const [circle, ...existing] = await tx.getAll(circleRef, ...refs);
    const fresh = outcomes.filter((_, i) => !existing[i].exists);
    if (fresh.length === 0) return;
    fresh.forEach((o) => tx.create(db().doc(mediaPath(circleId, o.mediaId)),
      { messageId: id, ...o.fields, createdAt: FieldValue.serverTimestamp() }));
    const photos = fresh.filter((o) => o.ready && o.kind === "image").length;
    const videos = fresh.filter((o) => o.ready && o.kind === "video").length;
    if (photos + videos === 0) return;
    if (circle.exists) {
      tx.update(circleRef, { mediaCount: FieldValue.increment(photos + videos),
        photoCount: FieldValue.increment(photos), videoCount: FieldValue.increment(videos) });
    }
    const activity: Record<string, unknown> = {
      kind: "media", actorUid: senderId, count: photos + videos, messageId: id, createdAt: FieldValue.serverTimestamp(),
      mediaIds: fresh.filter((o) => o.ready && (o.kind === "image" || o.kind === "video")).map((o) => o.mediaId),
    };
    if (collection === "posts") activity.postId = id;
    if (typeof text === "string" && text.trim()) activity.preview = excerpt(text);
    tx.set(db().doc(`circles/${circleId}/activity/media_${id}`), activity);
  });
}

const onCreated = (collection: Collection) =>
  async (event: FirestoreEvent<QueryDocumentSnapshot | undefined, { circleId: string }>) => {
    if (event.data) await makeMedia(event.params.circleId, collection, event.data);
  };

export const chatMediaOnMessageCreate = onDocumentCreated(
  { document: "circles/{circleId}/messages/{messageId}", memory: "1GiB", timeoutSeconds: 540 }, onCreated("messages"));
export const chatMediaOnPostCreate = onDocumentCreated(
  { document: "circles/{circleId}/posts/{postId}", memory: "1GiB", timeoutSeconds: 540 }, onCreated("posts"));

// ---- discarding ----

function circleIdOf(value: unknown): string {
  if (typeof value !== "string" || value.length === 0 || value.length > 200 || value.includes("/")) {
    fail("invalid-argument", "invalid-payload", "circleId must be a circle id.");
  }
  return value;
}

function discardIds(value: unknown): string[] {
  if (!Array.isArray(value) || value.length === 0 || value.length > kMostMedia ||
      value.some((v) => typeof v !== "string" || !kClientId.test(v))) {
    fail("invalid-argument", "invalid-payload", `mediaIds must be 1 to ${kMostMedia} media ids.`);
  }
  return [...new Set(value as string[])];
}

const carries = (message: DocumentSnapshot, mediaId: string) =>
  message.exists && message.get("deleted") !== true && Array.isArray(message.get("media")) &&
  (message.get("media") as unknown[]).includes(mediaId);

export const discardMedia = onCall(async (request) => {
  const uid = await requireUid(request);
  const data = payloadObject(request);
  const circleId = circleIdOf(data.circleId);
  if (typeof data.messageId !== "string" || !kClientId.test(data.messageId)) {
    fail("invalid-argument", "invalid-payload", "messageId must be a message id.");
  }
  const messageId = data.messageId;
  const mediaIds = discardIds(data.mediaIds);

  const notMember = () => fail("permission-denied", "not-a-member", "Only members of this circle can do this.");
  if (!(await db().doc(`circles/${circleId}/members/${uid}`).get()).exists) notMember();

  // The originals may sit under the message's or the post's folder; only the caller's own are touched.
  const stored = new Map<string, Original>();
  for (const collection of ["messages", "posts"] as const) {
    for (const [id, original] of await originalsOf(circleId, collection, messageId)) {
      if (mediaIds.includes(id)) stored.set(id, original);
    }
  }
  if ([...stored.values()].some((o) => o.senderId !== uid)) {
    fail("permission-denied", "not-the-sender", "Only the sender can discard these media.");
  }

  await decide(async (tx) => {
    const circle = db().doc(`circles/${circleId}`);
    const [circleDoc, member, message, post, ...media] = await tx.getAll(circle, db().doc(`${circle.path}/members/${uid}`),
      db().doc(`${circle.path}/messages/${messageId}`), db().doc(`${circle.path}/posts/${messageId}`),
      ...mediaIds.map((m) => db().doc(mediaPath(circleId, m))));
    if (!member.exists) notMember();
    media.forEach((doc, i) => {
      if (!doc.exists) return;
      if (doc.get("senderId") !== uid || doc.get("messageId") !== messageId) {
        fail("permission-denied", "not-the-sender", "Only the sender can discard these media.");
      }
      if (doc.get("status") === "ready" && (carries(message, mediaIds[i]) || carries(post, mediaIds[i]))) {
        fail("failed-precondition", "media-sent", "These media belong to a sent message.");
      }
    });
    const counted = media.filter((doc) => doc.exists && doc.get("status") === "ready");
    const photos = counted.filter((doc) => doc.get("kind") === "image").length;
    const videos = counted.filter((doc) => doc.get("kind") === "video").length;
    media.forEach((doc) => doc.exists && tx.delete(doc.ref));
    if (photos + videos > 0 && circleDoc.exists) {
      tx.update(circle, { mediaCount: FieldValue.increment(-(photos + videos)),
        photoCount: FieldValue.increment(-photos), videoCount: FieldValue.increment(-videos) });
    }
  });

  // Objects are removed once the documents are gone; a removal that fails leaves an unlisted object only.
  const names = [...stored.values()].map((o) => o.name);
  for (const m of mediaIds) names.push(renditionPath(circleId, m, "thumb"), renditionPath(circleId, m, "display"));
  await Promise.all(names.map((n) => bucket().file(n).delete({ ignoreNotFound: true }).catch((e) =>
    logger.warn(`removing ${n} failed: ${e}`))));
  return { ok: true };
});
