// Each member's connections circle "people_<uid>": the member and their connections, kept as connections
// come and go. Everyone in it has a hidden inbox entry, so that its posts are readable without it being
// listed among the circles.
import { Timestamp } from "firebase-admin/firestore";
import { onDocumentWritten } from "firebase-functions/v2/firestore";

import { circlePath, connectionsCircleOf, count, db, decide, inboxEntry, inboxPath, memberDocument, memberPath } from "./records";

const kConnectionsName = "Connections";

// Adds or removes `otherUid` in `uid`'s connections circle; creates the circle with its owner first.
export async function keepConnectionsCircle(uid: string, otherUid: string, connected: boolean): Promise<void> {
  const circleId = connectionsCircleOf(uid);
  const store = db();
  await decide(async (tx) => {
    const circleRef = store.doc(circlePath(circleId));
    const [circle, owner, other, stillConnected] = await Promise.all([
      tx.get(circleRef), tx.get(store.doc(memberPath(circleId, uid))), tx.get(store.doc(memberPath(circleId, otherUid))),
      tx.get(store.doc(`users/${uid}/connections/${otherUid}`)),
    ]);
    // A late trigger settles on what the connection document says now.
    const wanted = connected && stillConnected.exists;
    const at = Timestamp.now();
    let members = circle.exists ? count(circle, "memberCount") : 0;
    if (!circle.exists) {
      tx.create(circleRef, {
        name: kConnectionsName, photoPath: null, createdBy: uid, isDirect: false, memberCount: 0, mediaCount: 0,
        photoCount: 0, videoCount: 0, createdAt: at,
      });
    }
    if (!owner.exists) {
      tx.set(owner.ref, memberDocument(uid, "owner", null, at));
      tx.set(store.doc(inboxPath(uid, circleId)), inboxEntry(kConnectionsName, at, null, true));
      members++;
    }
    if (wanted && !other.exists) {
      tx.set(other.ref, memberDocument(otherUid, "connection", uid, at));
      tx.set(store.doc(inboxPath(otherUid, circleId)), inboxEntry(kConnectionsName, at, null, true));
      members++;
    } else if (!wanted && other.exists) {
      tx.delete(other.ref);
      tx.delete(store.doc(inboxPath(otherUid, circleId)));
      members--;
    }
    tx.set(circleRef, { memberCount: members }, { merge: true });
  });
}

export const connectionsCircleOnConnection = onDocumentWritten("users/{uid}/connections/{otherUid}", async (event) => {
  const { uid, otherUid } = event.params;
  await keepConnectionsCircle(uid, otherUid, event.data?.after.exists === true);
});
