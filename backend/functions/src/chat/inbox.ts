// The members' inbox entries users/{uid}/circles/{circleId} follow the circle's chat:
// - a new message sets every member's "lastMessagePreview" and "updatedAt" (to the message's "createdAt")
//   when it is the circle's newest, and adds one to the "unreadCount" of each member who did not send it
//   and whose read mark ("lastReadAt" of their member document) is older than it;
// - a read mark recounts that member's unread messages from the records below.
// Each message counted leaves circles/{c}/unreadMarks/{messageId} { senderId, createdAt }, readable by nobody:
// a redelivered event finds it and changes nothing. Both sides read the inbox entries before the records, so
// their transactions are ordered by the entries and a count is never taken twice or lost.
import { FieldValue, Timestamp, type DocumentSnapshot } from "firebase-admin/firestore";
import { onDocumentCreated, onDocumentUpdated } from "firebase-functions/v2/firestore";

import { db, decide, inboxPath, memberPath, membersPath } from "../circles/records";
import { originalsOf } from "./media";
import { kMediaTypes, type MediaKind } from "./media_files";
import { previewOf } from "./previews";

// The kinds of a message's media, from the stored originals' extensions; media whose original is missing
// are left out.
async function mediaKindsOf(circleId: string, message: DocumentSnapshot): Promise<MediaKind[]> {
  const media = message.get("media");
  if (!Array.isArray(media) || media.length === 0) return [];
  const originals = await originalsOf(circleId, "messages", message.id);
  return media.flatMap((id) => {
    const original = typeof id === "string" ? originals.get(id) : undefined;
    return original ? [kMediaTypes[original.extension].kind] : [];
  });
}

const timeOf = (value: unknown): Timestamp | null => (value instanceof Timestamp ? value : null);
// At full precision, as the database orders them (the read mark's recount compares the same way).
const compare = (a: Timestamp, b: Timestamp) => a.seconds - b.seconds || a.nanoseconds - b.nanoseconds;
const isAfter = (a: Timestamp, b: Timestamp | null) => b === null || compare(a, b) > 0;

export const unreadMarkPath = (circleId: string, messageId: string) => `circles/${circleId}/unreadMarks/${messageId}`;
const unreadMarks = (circleId: string) => db().collection(`circles/${circleId}/unreadMarks`);

export async function countMessage(circleId: string, message: DocumentSnapshot): Promise<void> {
  const senderId = message.get("senderId");
  const createdAt = timeOf(message.get("createdAt"));
  if (typeof senderId !== "string" || createdAt === null) return;
  const markRef = db().doc(unreadMarkPath(circleId, message.id));
  if ((await markRef.get()).exists) return;
  const preview = previewOf(message, await mediaKindsOf(circleId, message));

  await decide(async (tx) => {
    const members = await tx.get(db().collection(membersPath(circleId)));
    const uids = members.docs.map((m) => m.id);
    const entries = uids.length > 0 ? await tx.getAll(...uids.map((uid) => db().doc(inboxPath(uid, circleId)))) : [];
    const mark = await tx.get(markRef);
    if (mark.exists) return;
    const newest = await tx.get(unreadMarks(circleId).orderBy("createdAt", "desc").limit(1));
    const newestAt = newest.empty ? null : timeOf(newest.docs[0].get("createdAt"));
    const latest = newestAt === null || compare(createdAt, newestAt) >= 0;
    members.docs.forEach((member, i) => {
      if (!entries[i].exists) return;
      const change: Record<string, unknown> = {};
      if (latest) Object.assign(change, { lastMessagePreview: preview, updatedAt: createdAt });
      if (member.id !== senderId && isAfter(createdAt, timeOf(member.get("lastReadAt")))) {
        change.unreadCount = FieldValue.increment(1);
      }
      if (Object.keys(change).length > 0) tx.update(entries[i].ref, change);
    });
    tx.create(markRef, { senderId, createdAt });
  });
}

// Sets the member's unread count to the messages of others newer than their read mark.
export async function recountUnread(circleId: string, uid: string): Promise<void> {
  await decide(async (tx) => {
    const entry = await tx.get(db().doc(inboxPath(uid, circleId)));
    const member = await tx.get(db().doc(memberPath(circleId, uid)));
    if (!entry.exists || !member.exists) return;
    const readAt = timeOf(member.get("lastReadAt"));
    const newer = readAt ? unreadMarks(circleId).where("createdAt", ">", readAt) : unreadMarks(circleId);
    const [all, own] = await Promise.all([tx.get(newer.count()), tx.get(newer.where("senderId", "==", uid).count())]);
    const unread = Math.max(0, all.data().count - own.data().count);
    if (entry.get("unreadCount") !== unread) tx.update(entry.ref, { unreadCount: unread });
  });
}

export const chatInboxOnMessageCreate = onDocumentCreated("circles/{circleId}/messages/{messageId}", async (event) => {
  if (event.data) await countMessage(event.params.circleId, event.data);
});

export const chatInboxOnReadMark = onDocumentUpdated("circles/{circleId}/members/{uid}", async (event) => {
  const before = event.data?.before.get("lastReadAt");
  const after = event.data?.after.get("lastReadAt");
  if (!(after instanceof Timestamp)) return;
  if (before instanceof Timestamp && before.isEqual(after)) return;
  await recountUnread(event.params.circleId, event.params.uid);
});
