// The documents of the events area. Members write get-togethers, answers and their own yearly dates
// themselves (the rules check them); the rest is written here.
//   circles/{circleId}/events/{eventId}            { kind: "gathering", title, startsAt, endsAt, place|null,
//                                                    hostUid, recurrence: null, circleId|null, createdAt }
//   circles/{circleId}/events/{eventId}/rsvps/{uid} { uid, status, at }
//   users/{uid}/events/{eventId}                   { kind: "recurring", title, startsAt, endsAt: null,
//                                                    place: null, hostUid, recurrence: "yearly", circleId: null,
//                                                    createdAt }
//   eventCircles/{eventCircleId}                   { parentId, eventId, endsAt, archivedAt|null }: the circle
//                                                    made for a get-together, until it has been archived
import { createHash } from "node:crypto";

export const kEventCircles = "eventCircles";
// An ended get-together's circle is archived this long after the end.
export const kArchiveAfterMs = 5 * 24 * 60 * 60 * 1000;

export const eventPath = (circleId: string, eventId: string) => `circles/${circleId}/events/${eventId}`;
export const eventCirclePath = (eventCircleId: string) => `${kEventCircles}/${eventCircleId}`;

// The id of a get-together's own circle: the same for every run of the trigger, and of the shape of a
// client-made circle id (20 letters and digits).
export function eventCircleIdOf(circleId: string, eventId: string): string {
  return createHash("sha256").update(`${circleId}/${eventId}`).digest("hex").slice(0, 20);
}
