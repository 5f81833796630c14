// The events area's upkeep against the running local backend: a get-together written by a member gets its
// own circle with the host in it and the circle's people invited, its end on every inbox entry of that circle
// (also of people who accept later), and the circle is archived five days after the end by the schedule,
// which scripts/backend runs on demand.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const newId = () => Array.from(randomBytes(20), (x) => kAlnum[x % 62]).join("");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function eventually(read, want, what) {
  let last;
  for (let i = 0; i < 80; i++) {
    last = await read();
    if (want(last)) return last;
    await sleep(250);
  }
  assert.fail(`${what}: ${JSON.stringify(last)}`);
}

async function person(email, name) {
  const who = await b.member(email);
  await b.writeDocument(`users/${who.uid}`, { displayName: name, createdAt: new Date() });
  return { ...who, name };
}

let ann;
let bob;
const circleId = "EvParentAbCdEfGhIjKl";

before(async () => {
  await b.wipe();
  ann = await person("ann.gather@larkspan.test", "Ann");
  bob = await person("bob.gather@larkspan.test", "Bob");
  const at = new Date();
  await b.writeDocument(`circles/${circleId}`, { name: "Club", photoPath: null, createdBy: ann.uid, isDirect: false, memberCount: 2, mediaCount: 0, photoCount: 0, videoCount: 0, createdAt: at });
  for (const who of [ann, bob]) {
    await b.writeDocument(`circles/${circleId}/members/${who.uid}`, { uid: who.uid, role: who === ann ? "owner" : "member", addedBy: null, joinedAt: at });
    await b.writeDocument(`users/${who.uid}/circles/${circleId}`, { name: "Club", lastMessagePreview: null, updatedAt: at, unreadCount: 0, muted: false, archivedAt: null, eventEndsAt: null, hidden: false, directPartnerUid: null });
  }
});

async function createGathering(host, endsAt) {
  const eventId = newId();
  const startsAt = new Date(endsAt.getTime() - 10800000);
  const reply = await b.commit(host.idToken, `circles/${circleId}/events/${eventId}`, {
    kind: "gathering", title: "Picnic", startsAt, endsAt, place: "Park", hostUid: host.uid, recurrence: null, circleId: null,
  }, { serverTime: ["createdAt"] });
  assert.equal(reply.status, 200, reply.text);
  const event = await eventually(() => b.readDocument(`circles/${circleId}/events/${eventId}`), (e) => typeof e?.circleId === "string", "the event's circle");
  return { eventId, own: event.circleId };
}

describe("a get-together's own circle", () => {
  test("is made with the host in it, the circle's people invited and the end on the entries", async () => {
    const endsAt = new Date(Date.now() + 2 * 86400000);
    const { own } = await createGathering(ann, endsAt);
    const circle = await b.readDocument(`circles/${own}`);
    assert.equal(circle.name, "Picnic");
    assert.equal(circle.createdBy, ann.uid);
    assert.equal((await b.readDocument(`circles/${own}/members/${ann.uid}`)).role, "owner");
    const entry = await b.readDocument(`users/${ann.uid}/circles/${own}`);
    assert.equal(new Date(entry.eventEndsAt).getTime(), endsAt.getTime());
    const invitation = await b.readDocument(`users/${bob.uid}/circleInvitations/${own}`);
    assert.equal(invitation.invitedByName, "Ann");
    assert.equal(await b.readDocument(`circles/${own}/members/${bob.uid}`), null, "invited, not added");

    // Bob accepts: his new entry carries the end as well.
    const reply = await b.call("respondToCircleInvitation",
      { circleId: own, invitationId: invitation.invitationId, operationId: newId(), accept: true }, bob.idToken);
    assert.equal(reply.status, 200, JSON.stringify(reply.error));
    const bobs = await eventually(() => b.readDocument(`users/${bob.uid}/circles/${own}`), (e) => e?.eventEndsAt, "Bob's entry");
    assert.equal(new Date(bobs.eventEndsAt).getTime(), endsAt.getTime());
  });
});

describe("archiving", () => {
  test("archives a get-together's circle five days after its end, once, and leaves others alone", async () => {
    const ended = await createGathering(ann, new Date(Date.now() - 86400000));
    const later = await createGathering(ann, new Date(Date.now() + 3 * 86400000));
    const inThreeDays = new Date(Date.now() + 3 * 86400000).toISOString(); // four days after the end
    let run = await b.backendScript("archive-events", inThreeDays);
    assert.equal(run.code, 0, run.stderr);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${ended.own}`)).archivedAt, null, "not yet five days");

    const inSixDays = new Date(Date.now() + 6 * 86400000).toISOString();
    run = await b.backendScript("archive-events", inSixDays);
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /archived [1-9]/);
    assert.notEqual((await b.readDocument(`users/${ann.uid}/circles/${ended.own}`)).archivedAt, null);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${later.own}`)).archivedAt, null);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${circleId}`)).archivedAt, null, "the parent circle stays");

    // Reopened by its member, it stays open: the archiving happens once.
    const reopened = await b.send(`${b.urls.documents}/users/${ann.uid}/circles/${ended.own}?updateMask.fieldPaths=archivedAt`,
      { method: "PATCH", headers: b.owner, body: { fields: b.toFields({ archivedAt: null }) } });
    assert.equal(reopened.status, 200, reopened.text);
    run = await b.backendScript("archive-events", inSixDays);
    assert.equal(run.code, 0, run.stderr);
    assert.equal((await b.readDocument(`users/${ann.uid}/circles/${ended.own}`)).archivedAt, null);
  });

  test("the run-now endpoint is the emulator's only and takes only POST", async () => {
    const reply = await b.send(`${b.urls.functions}/archiveEndedEventCirclesNow`);
    assert.equal(reply.status, 404);
  });
});
