// Ended get-togethers' circles are archived five days after the end, once, for every member whose entry is
// not archived yet; a member who reopens it afterwards keeps it.
import { Timestamp } from "firebase-admin/firestore";
import { onRequest } from "firebase-functions/v2/https";
import { onSchedule } from "firebase-functions/v2/scheduler";

import { db, decide, inboxPath, membersPath } from "../circles/records";
import { kArchiveAfterMs, kEventCircles } from "./records";

// Archives every get-together circle whose end lies at least five days before `now`; gives how many.
export async function archiveEnded(now: Date): Promise<number> {
  const store = db();
  const due = await store.collection(kEventCircles)
    .where("archivedAt", "==", null)
    .where("endsAt", "<=", Timestamp.fromMillis(now.getTime() - kArchiveAfterMs))
    .get();
  let archived = 0;
  for (const link of due.docs) {
    const circleId = link.id;
    const done = await decide(async (tx) => {
      const [current, members] = await Promise.all([tx.get(link.ref), tx.get(store.collection(membersPath(circleId)))]);
      if (!current.exists || current.get("archivedAt") != null) return false;
      const entries = members.empty ? [] : await tx.getAll(...members.docs.map((m) => store.doc(inboxPath(m.id, circleId))));
      const at = Timestamp.now();
      for (const entry of entries) {
        if (entry.exists && entry.get("archivedAt") == null) tx.update(entry.ref, { archivedAt: at });
      }
      tx.update(link.ref, { archivedAt: at });
      return true;
    });
    if (done) archived++;
  }
  return archived;
}

export const archiveEndedEventCircles = onSchedule("every 60 minutes", async () => {
  await archiveEnded(new Date());
});

// Runs the archiving now, for trying it on the local backend (scripts/backend archive-events [AT]): served
// only by the emulator, never by a deployed project. {"at"?: ISO time standing for now} -> {"archived": n}.
export const archiveEndedEventCirclesNow = onRequest(async (request, response) => {
  if (process.env.FUNCTIONS_EMULATOR !== "true" || request.method !== "POST") {
    response.status(404).send("Not found");
    return;
  }
  const at = request.body?.at;
  const now = typeof at === "string" ? new Date(at) : new Date();
  if (Number.isNaN(now.getTime())) {
    response.status(400).json({ error: "at is not a time" });
    return;
  }
  response.json({ archived: await archiveEnded(now) });
});
