// The circle requests. Each carries a client-made id that makes a repeat harmless: a new circle its own id,
// every other request an operation id. Every decision is taken in one transaction with what it reads.
import { Timestamp, type Transaction } from "firebase-admin/firestore";
import { getStorage } from "firebase-admin/storage";
import { onCall } from "firebase-functions/v2/https";

import { adminApp } from "../shared/admin";
import { requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import {
  activityPath, alreadyDone, availableTo, circlePath, count, db, decide, inboxEntry, inboxPath, invitationPath,
  inviteePath, inviteesPath, kCircleCap, kConnectionsPrefix, kOperations, kPhotoMostBytes, markDone, memberDocument,
  memberPath, membersPath, newInvitationId, requireCircleCaller, requireCircleId, requireInCircle, requireName,
  requireNewId, requireUids, type CircleCaller,
} from "./records";

type Ok = { ok: true };
const kOk: Ok = { ok: true };

function circleFull(): never {
  fail("failed-precondition", "circle-full", `A circle holds at most ${kCircleCap} people.`);
}

function unavailablePeople(): never {
  fail("failed-precondition", "unavailable", "One of these people is not a connection you can invite.");
}

function refuseConnectionsCircle(circleId: string) {
  if (circleId.startsWith(kConnectionsPrefix)) {
    fail("failed-precondition", "connections-circle", "A connections circle follows the connections.");
  }
}

// Invites each uid: an invitation in their list and a pending invitee of the circle.
function invite(tx: Transaction, circleId: string, name: string, by: CircleCaller, uids: string[], at: Timestamp) {
  for (const uid of uids) {
    const invitationId = newInvitationId();
    tx.set(db().doc(inviteePath(circleId, uid)), { invitationId, invitedByUid: by.uid, createdAt: at });
    tx.set(db().doc(invitationPath(uid, circleId)), {
      invitationId, name, invitedByUid: by.uid, invitedByName: by.displayName, createdAt: at,
    });
  }
}

// {"circleId", "name", "memberUids", "direct"?: true} -> {"circleId"}. The circle's id is the key of the
// request: the same id from its creator answers as the first time did, from anyone else "id-conflict".
// Only a request marked direct, naming exactly one other person, makes a direct circle.
export const createCircle = onCall<unknown, Promise<{ circleId: string }>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireNewId(payload.circleId, "circleId");
  const name = requireName(payload.name);
  const uids = requireUids(payload.memberUids, who.uid, "memberUids");
  if (payload.direct !== undefined && typeof payload.direct !== "boolean") {
    fail("invalid-argument", "invalid-payload", "direct must be a bool.");
  }
  const direct = payload.direct === true;
  if (uids.length === 0 || (direct && uids.length !== 1)) {
    fail("invalid-argument", "invalid-members", direct ? "A direct circle names one other person." : "Name at least one person.");
  }
  if (uids.length + 1 > kCircleCap) circleFull();

  await decide(async (tx) => {
    const ref = db().doc(circlePath(circleId));
    const existing = await tx.get(ref);
    if (existing.exists) {
      if (existing.get("createdBy") === who.uid) return;
      fail("already-exists", "id-conflict", "This circle id is taken.");
    }
    if (!(await availableTo(tx, who.uid, uids))) unavailablePeople();
    const at = Timestamp.now();
    tx.create(ref, {
      name, photoPath: null, createdBy: who.uid, isDirect: direct, memberCount: 1, mediaCount: 0, photoCount: 0,
      videoCount: 0, createdAt: at,
    });
    tx.create(db().doc(memberPath(circleId, who.uid)), memberDocument(who.uid, "owner", null, at));
    tx.create(db().doc(inboxPath(who.uid, circleId)), inboxEntry(name, at, direct ? uids[0] : null));
    tx.create(db().doc(activityPath(circleId, "created")), { kind: "join", actorUid: who.uid, count: uids.length, createdAt: at });
    invite(tx, circleId, name, who, uids, at);
  });
  return { circleId };
});

// {"circleId", "operationId", "uids"} -> {"ok": true}. Invites connections to a group circle; a person already
// invited keeps the invitation they have.
export const addMembers = onCall<unknown, Promise<Ok>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireCircleId(payload.circleId);
  const operationId = requireNewId(payload.operationId, "operationId");
  const uids = requireUids(payload.uids, who.uid, "uids");
  if (uids.length === 0) fail("invalid-argument", "invalid-members", "Name at least one person.");
  if (uids.length + 1 > kCircleCap) circleFull();

  await decide(async (tx) => {
    if (await alreadyDone(tx, operationId, who.uid, "addMembers", circleId)) return;
    const { circle } = await requireInCircle(tx, circleId, who.uid);
    refuseConnectionsCircle(circleId);
    if (circle.get("isDirect") === true) {
      fail("failed-precondition", "invalid-members", "A direct circle is for two people.");
    }
    const store = db();
    const [members, invitees] = await Promise.all([
      tx.getAll(...uids.map((uid) => store.doc(memberPath(circleId, uid)))),
      tx.get(store.collection(inviteesPath(circleId))),
    ]);
    if (members.some((m) => m.exists)) {
      fail("failed-precondition", "invalid-members", "One of these people is already in the circle.");
    }
    const invited = new Set(invitees.docs.map((d) => d.id));
    const fresh = uids.filter((uid) => !invited.has(uid));
    if (count(circle, "memberCount") + invitees.size + fresh.length > kCircleCap) circleFull();
    if (!(await availableTo(tx, who.uid, fresh))) unavailablePeople();
    const at = Timestamp.now();
    invite(tx, circleId, String(circle.get("name")), who, fresh, at);
    markDone(tx, operationId, who.uid, "addMembers", circleId, at);
  });
  return kOk;
});

// {"circleId", "operationId", "name"} -> {"ok": true}. The name reaches every member's inbox entry and every
// pending invitation.
export const renameCircle = onCall<unknown, Promise<Ok>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireCircleId(payload.circleId);
  const operationId = requireNewId(payload.operationId, "operationId");
  const name = requireName(payload.name);

  await decide(async (tx) => {
    if (await alreadyDone(tx, operationId, who.uid, "renameCircle", circleId)) return;
    await requireInCircle(tx, circleId, who.uid);
    refuseConnectionsCircle(circleId);
    const store = db();
    const [members, invitees] = await Promise.all([
      tx.get(store.collection(membersPath(circleId))), tx.get(store.collection(inviteesPath(circleId))),
    ]);
    const entries = await tx.getAll(...members.docs.map((m) => store.doc(inboxPath(m.id, circleId))));
    const at = Timestamp.now();
    tx.update(store.doc(circlePath(circleId)), { name });
    for (const entry of entries) {
      if (entry.exists) tx.update(entry.ref, { name });
    }
    for (const invitee of invitees.docs) {
      tx.set(store.doc(invitationPath(invitee.id, circleId)), { name }, { merge: true });
    }
    markDone(tx, operationId, who.uid, "renameCircle", circleId, at);
  });
  return kOk;
});

const kPhotoKinds: { type: string; ext: string; test: (b: Buffer) => boolean }[] = [
  { type: "image/jpeg", ext: "jpg", test: (b) => b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { type: "image/png", ext: "png", test: (b) => b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) },
  { type: "image/webp", ext: "webp", test: (b) => b.length >= 12 && b.toString("latin1", 0, 4) === "RIFF" && b.toString("latin1", 8, 12) === "WEBP" },
];

function invalidPhoto(): never {
  fail("invalid-argument", "invalid-photo", "The photo must be a JPEG, PNG or WebP of at most 5 MB.");
}

// Standard Base64 on one line, with its fill; the bytes must be a JPEG, PNG or WebP within the size limit.
function decodePhoto(value: unknown): { bytes: Buffer; type: string; ext: string } | null {
  if (value === null) return null;
  if (typeof value !== "string" || value.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(value)) invalidPhoto();
  const bytes = Buffer.from(value, "base64");
  if (bytes.length === 0 || bytes.length > kPhotoMostBytes) invalidPhoto();
  const kind = kPhotoKinds.find((k) => k.test(bytes)) ?? invalidPhoto();
  return { bytes, type: kind.type, ext: kind.ext };
}

const isCirclePhoto = (circleId: string, path: unknown): path is string =>
  typeof path === "string" && path.startsWith(`circles/${circleId}/photo/`);

// {"circleId", "operationId", "photo": Base64 text or null} -> {"ok": true}. The photo is stored under the
// circle and named by the operation, so a repeat stores the same object again; null removes the photo.
export const setCirclePhoto = onCall<unknown, Promise<Ok>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireCircleId(payload.circleId);
  const operationId = requireNewId(payload.operationId, "operationId");
  if (!("photo" in payload)) invalidPhoto();
  const photo = decodePhoto(payload.photo);

  // Checked before storing anything, and again in the transaction that decides.
  const before = await decide(async (tx) => {
    if (await alreadyDone(tx, operationId, who.uid, "setCirclePhoto", circleId)) return true;
    await requireInCircle(tx, circleId, who.uid);
    refuseConnectionsCircle(circleId);
    return false;
  });
  if (before) return kOk;

  const bucket = getStorage(adminApp()).bucket();
  const path = photo ? `circles/${circleId}/photo/${operationId}.${photo.ext}` : null;
  if (photo && path) {
    // The object's hashes are checked by the storage service itself; the local stand-in reports no CRC32C.
    await bucket.file(path).save(photo.bytes, { contentType: photo.type, resumable: false, validation: false });
  }
  let replaced: unknown = null;
  try {
    await decide(async (tx) => {
      if (await alreadyDone(tx, operationId, who.uid, "setCirclePhoto", circleId)) return;
      const { circle } = await requireInCircle(tx, circleId, who.uid);
      replaced = circle.get("photoPath");
      tx.update(circle.ref, { photoPath: path });
      markDone(tx, operationId, who.uid, "setCirclePhoto", circleId, Timestamp.now());
    });
  } catch (e) {
    if (path && !(await db().collection(kOperations).doc(operationId).get()).exists) {
      await bucket.file(path).delete({ ignoreNotFound: true }).catch(() => undefined);
    }
    throw e;
  }
  if (isCirclePhoto(circleId, replaced) && replaced !== path) {
    await bucket.file(replaced).delete({ ignoreNotFound: true }).catch(() => undefined);
  }
  return kOk;
});

// {"circleId", "operationId"} -> {"ok": true}. The member's entry and member document go; the circle and
// what was shared in it stay with the others.
export const leaveCircle = onCall<unknown, Promise<Ok>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireCircleId(payload.circleId);
  const operationId = requireNewId(payload.operationId, "operationId");

  await decide(async (tx) => {
    if (await alreadyDone(tx, operationId, who.uid, "leaveCircle", circleId)) return;
    const { circle, member } = await requireInCircle(tx, circleId, who.uid);
    refuseConnectionsCircle(circleId);
    tx.delete(member.ref);
    tx.delete(db().doc(inboxPath(who.uid, circleId)));
    tx.update(circle.ref, { memberCount: Math.max(0, count(circle, "memberCount") - 1) });
    markDone(tx, operationId, who.uid, "leaveCircle", circleId, Timestamp.now());
  });
  return kOk;
});

// {"circleId", "invitationId", "operationId", "accept"} -> {"ok": true}. Accepting makes the caller a member
// (within the circle's cap); either answer ends the invitation.
export const respondToCircleInvitation = onCall<unknown, Promise<Ok>>(async (request) => {
  const who = await requireCircleCaller(await requireCaller(request));
  const payload = payloadObject(request);
  const circleId = requireCircleId(payload.circleId);
  const operationId = requireNewId(payload.operationId, "operationId");
  if (typeof payload.invitationId !== "string" || typeof payload.accept !== "boolean") {
    fail("invalid-argument", "invalid-payload", "invitationId must be text and accept a bool.");
  }
  const invitationId = payload.invitationId;
  const accept = payload.accept;

  await decide(async (tx) => {
    if (await alreadyDone(tx, operationId, who.uid, "respondToCircleInvitation", circleId)) return;
    const store = db();
    const [invitation, circle, member] = await Promise.all([
      tx.get(store.doc(invitationPath(who.uid, circleId))), tx.get(store.doc(circlePath(circleId))),
      tx.get(store.doc(memberPath(circleId, who.uid))),
    ]);
    if (!invitation.exists || invitation.get("invitationId") !== invitationId || !circle.exists) {
      fail("not-found", "invitation-unavailable", "This invitation is no longer there.");
    }
    const at = Timestamp.now();
    if (accept && !member.exists) {
      const memberCount = count(circle, "memberCount");
      if (memberCount >= kCircleCap) circleFull();
      const inviter = String(invitation.get("invitedByUid"));
      tx.create(member.ref, memberDocument(who.uid, "member", inviter, at));
      tx.set(store.doc(inboxPath(who.uid, circleId)),
        inboxEntry(String(circle.get("name")), at, circle.get("isDirect") === true ? inviter : null));
      tx.update(circle.ref, { memberCount: memberCount + 1 });
      tx.create(store.collection(`${circlePath(circleId)}/activity`).doc(), { kind: "join", actorUid: inviter, count: 1, createdAt: at });
    }
    tx.delete(invitation.ref);
    tx.delete(store.doc(inviteePath(circleId, who.uid)));
    markDone(tx, operationId, who.uid, "respondToCircleInvitation", circleId, at);
  });
  return kOk;
});
