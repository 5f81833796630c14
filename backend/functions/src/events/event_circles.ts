// A get-together's own circle: made when the get-together is written, with its host as the owner and the
// people of the circle it belongs to invited. Every inbox entry of that circle carries the get-together's end.
import { Timestamp } from "firebase-admin/firestore";
import { onDocumentCreated } from "firebase-functions/v2/firestore";

import {
  activityPath, circlePath, db, decide, inboxEntry, inboxPath, invitationPath, inviteePath, memberDocument, memberPath,
  membersPath, newInvitationId, profilePath,
} from "../circles/records";
import { eventCircleIdOf, eventCirclePath, eventPath } from "./records";

export async function makeEventCircle(circleId: string, eventId: string): Promise<void> {
  const store = db();
  const eventCircleId = eventCircleIdOf(circleId, eventId);
  await decide(async (tx) => {
    const eventRef = store.doc(eventPath(circleId, eventId));
    const event = await tx.get(eventRef);
    const hostUid = event.get("hostUid");
    const endsAt = event.get("endsAt");
    const title = event.get("title");
    if (!event.exists || event.get("kind") !== "gathering" || event.get("circleId") != null) return;
    if (typeof hostUid !== "string" || typeof title !== "string" || !(endsAt instanceof Timestamp)) return;
    const [parent, host, own, profile, members] = await Promise.all([
      tx.get(store.doc(circlePath(circleId))), tx.get(store.doc(memberPath(circleId, hostUid))),
      tx.get(store.doc(circlePath(eventCircleId))), tx.get(store.doc(profilePath(hostUid))),
      tx.get(store.collection(membersPath(circleId))),
    ]);
    // Only a member of the circle hosts a get-together in it (the rules say so too).
    if (!parent.exists || !host.exists) return;
    const at = Timestamp.now();
    if (!own.exists) {
      const hostName = typeof profile.get("displayName") === "string" ? String(profile.get("displayName")) : "";
      const invited = members.docs.map((m) => m.id).filter((uid) => uid !== hostUid);
      tx.create(store.doc(circlePath(eventCircleId)), {
        name: title, photoPath: null, createdBy: hostUid, isDirect: false, memberCount: 1, mediaCount: 0,
        photoCount: 0, videoCount: 0, createdAt: at,
      });
      tx.create(store.doc(memberPath(eventCircleId, hostUid)), memberDocument(hostUid, "owner", null, at));
      tx.create(store.doc(inboxPath(hostUid, eventCircleId)), { ...inboxEntry(title, at, null), eventEndsAt: endsAt });
      tx.create(store.doc(activityPath(eventCircleId, "created")), {
        kind: "join", actorUid: hostUid, count: invited.length, createdAt: at,
      });
      for (const uid of invited) {
        const invitationId = newInvitationId();
        tx.set(store.doc(inviteePath(eventCircleId, uid)), { invitationId, invitedByUid: hostUid, createdAt: at });
        tx.set(store.doc(invitationPath(uid, eventCircleId)), {
          invitationId, name: title, invitedByUid: hostUid, invitedByName: hostName, createdAt: at,
        });
      }
      tx.set(store.doc(eventCirclePath(eventCircleId)), { parentId: circleId, eventId, endsAt, archivedAt: null });
    }
    tx.update(eventRef, { circleId: eventCircleId });
  });
}

// Everyone who joins a get-together's circle later (an invitation accepted) gets its end on their entry.
export async function markEventEnd(uid: string, circleId: string): Promise<void> {
  const store = db();
  await decide(async (tx) => {
    const [link, entry] = await Promise.all([
      tx.get(store.doc(eventCirclePath(circleId))), tx.get(store.doc(inboxPath(uid, circleId))),
    ]);
    if (!link.exists || !entry.exists || entry.get("eventEndsAt") != null) return;
    tx.update(entry.ref, { eventEndsAt: link.get("endsAt") });
  });
}

export const eventCircleOnGathering = onDocumentCreated("circles/{circleId}/events/{eventId}", async (event) => {
  await makeEventCircle(event.params.circleId, event.params.eventId);
});

export const eventEndsOnInboxEntry = onDocumentCreated("users/{uid}/circles/{circleId}", async (event) => {
  await markEventEnd(event.params.uid, event.params.circleId);
});
