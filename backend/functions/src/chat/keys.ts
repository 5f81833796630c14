// "storeChatMessageKey": keeps the key of one encrypted message text where the circle's members read it,
// circles/{c}/messages/{m}/keys/{operationId}. Every delivery attempt of a queued write sends its key again,
// so the same key again is accepted; a different key under an existing operation id is refused, so a
// colliding write can never make a stored message unreadable. Only a member of the circle who sends the
// message (or is its sender, for an edit) may store it.
import { FieldValue, getFirestore } from "firebase-admin/firestore";
import { onCall } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { requireUid } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";

const kClientId = /^[A-Za-z0-9]{20}$/;
const kMaxRevision = 2147483647;

function clientId(value: unknown, field: string): string {
  if (typeof value !== "string" || !kClientId.test(value)) {
    fail("invalid-argument", "invalid-payload", `${field} must be a client id.`);
  }
  return value;
}

function circleIdOf(value: unknown): string {
  if (typeof value !== "string" || value.length === 0 || value.length > 200 || value.includes("/")) {
    fail("invalid-argument", "invalid-payload", "circleId must be a circle id.");
  }
  return value;
}

// Base64 (standard alphabet, padded) of exactly 32 bytes.
function keyOf(value: unknown): string {
  if (typeof value !== "string" || !/^[A-Za-z0-9+/]{43}=$/.test(value) || Buffer.from(value, "base64").length !== 32) {
    fail("invalid-argument", "invalid-payload", "key must be a 32-byte key in Base64.");
  }
  return value;
}

export const storeChatMessageKey = onCall(async (request) => {
  const uid = await requireUid(request);
  const data = payloadObject(request);
  const circleId = circleIdOf(data.circleId);
  const messageId = clientId(data.messageId, "messageId");
  const operationId = clientId(data.operationId, "operationId");
  const kind = data.kind;
  if (kind !== "create" && kind !== "edit") {
    fail("invalid-argument", "invalid-payload", "kind must be create or edit.");
  }
  const revision = data.revision;
  if (typeof revision !== "number" || !Number.isInteger(revision) || revision < 0 || revision > kMaxRevision ||
      (kind === "create" && revision !== 0) || (kind === "edit" && revision < 1)) {
    fail("invalid-argument", "invalid-payload", "revision does not fit the kind.");
  }
  if (kind === "create" && operationId !== messageId) {
    fail("invalid-argument", "invalid-payload", "A new message's key is stored under its own id.");
  }
  const key = keyOf(data.key);

  const db = getFirestore(adminApp());
  const circle = db.collection("circles").doc(circleId);
  const message = circle.collection("messages").doc(messageId);
  const keyDoc = message.collection("keys").doc(operationId);
  await db.runTransaction(async (tx) => {
    const [member, existingMessage, existingKey] = await Promise.all([
      tx.get(circle.collection("members").doc(uid)), tx.get(message), tx.get(keyDoc),
    ]);
    if (!member.exists) {
      fail("permission-denied", "not-a-member", "Only members of this circle can send in it.");
    }
    // A new message may not exist yet (the key comes first); once it does, only its sender stores keys.
    if (existingMessage.exists ? existingMessage.get("senderId") !== uid : kind === "edit") {
      fail("permission-denied", "not-the-sender", "Only the message's sender can store its key.");
    }
    if (existingKey.exists) {
      if (existingKey.get("key") !== key || existingKey.get("senderId") !== uid) {
        fail("already-exists", "key-conflict", "Another key is stored for this request.");
      }
      return;
    }
    tx.create(keyDoc, { key, senderId: uid, kind, revision, createdAt: FieldValue.serverTimestamp() });
  });
  return { ok: true };
});
