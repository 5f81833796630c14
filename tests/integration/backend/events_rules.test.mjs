// The access rules of the events area, as the running local backend enforces them: a circle's members read
// its get-togethers and answers; a member writes a get-together only in their circle with the fields the
// client writes, only their own answer with the server's time, and only their own yearly dates.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const circleId = "EvCircleAbCdEfGhIjKl";
const eventId = "EvEventAbCdEfGhIjKlM";
let ann; // a member of the circle
let bob; // a member of the network, not of the circle

before(async () => {
  await b.wipe();
  ann = await b.member("ann.events@larkspan.test");
  bob = await b.member("bob.events@larkspan.test");
  const at = new Date();
  await b.writeDocument(`circles/${circleId}`, { name: "Club", photoPath: null, createdBy: ann.uid, isDirect: false, memberCount: 1, createdAt: at });
  await b.writeDocument(`circles/${circleId}/members/${ann.uid}`, { uid: ann.uid, role: "owner", addedBy: null, joinedAt: at });
  // Written by the owner: no trigger makes its circle before the tests read it.
  await b.writeDocument(`circles/${circleId}/events/${eventId}`, gathering(ann.uid, { circleId: "x" }));
  await b.writeDocument(`circles/${circleId}/events/${eventId}/rsvps/${ann.uid}`, { uid: ann.uid, status: "going", at });
  await b.writeDocument(`users/${ann.uid}/events/${eventId}`, yearly(ann.uid));
});

function gathering(hostUid, change = {}) {
  const start = new Date(Date.now() + 86400000);
  return {
    kind: "gathering", title: "Picnic", startsAt: start, endsAt: new Date(start.getTime() + 10800000), place: null,
    hostUid, recurrence: null, circleId: null, createdAt: new Date(), ...change,
  };
}

function yearly(hostUid, change = {}) {
  return {
    kind: "recurring", title: "Ann", startsAt: new Date(Date.UTC(1990, 2, 14)), endsAt: null, place: null, hostUid,
    recurrence: "yearly", circleId: null, createdAt: new Date(), ...change,
  };
}

const bearer = (idToken) => (idToken ? { authorization: `Bearer ${idToken}` } : {});
const get = (path, idToken) => b.send(`${b.urls.documents}/${path}`, { headers: bearer(idToken) });
const list = (parent, collectionId, idToken) => b.send(`${b.urls.documents}/${parent}:runQuery`, {
  method: "POST", headers: bearer(idToken), body: { structuredQuery: { from: [{ collectionId }] } },
});

describe("reading", () => {
  const cases = [
    ["a get-together, as a member of its circle", () => `circles/${circleId}/events/${eventId}`, () => ann.idToken, 200],
    ["a get-together, as someone else", () => `circles/${circleId}/events/${eventId}`, () => bob.idToken, 403],
    ["a get-together, signed out", () => `circles/${circleId}/events/${eventId}`, () => null, 403],
    ["an answer, as a member", () => `circles/${circleId}/events/${eventId}/rsvps/${ann.uid}`, () => ann.idToken, 200],
    ["an answer, as someone else", () => `circles/${circleId}/events/${eventId}/rsvps/${ann.uid}`, () => bob.idToken, 403],
    ["one's own yearly date", () => `users/${ann.uid}/events/${eventId}`, () => ann.idToken, 200],
    ["another's yearly date", () => `users/${ann.uid}/events/${eventId}`, () => bob.idToken, 403],
  ];
  for (const [what, path, who, status] of cases) {
    test(what, async () => {
      const reply = await get(path(), who());
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("the client's lists: events, answers, yearly dates", async () => {
    const lists = [
      [`circles/${circleId}`, "events", ann, bob],
      [`circles/${circleId}/events/${eventId}`, "rsvps", ann, bob],
      [`users/${ann.uid}`, "events", ann, bob],
    ];
    for (const [parent, collection, allowed, refused] of lists) {
      const mine = await list(parent, collection, allowed.idToken);
      assert.equal(mine.status, 200, `${collection}: ${mine.text}`);
      assert.equal(mine.json.filter((r) => r.document).length, 1, collection);
      assert.equal((await list(parent, collection, refused.idToken)).status, 403, collection);
      assert.equal((await list(parent, collection, null)).status, 403, collection);
    }
  });

  test("the backend's own records", async () => {
    assert.equal((await get("eventCircles/anything", ann.idToken)).status, 403);
  });
});

describe("writing", () => {
  let n = 0;
  const fresh = () => `EvNew${String(++n).padStart(15, "0")}`;
  const newEvent = () => `circles/${circleId}/events/${fresh()}`;
  const answer = (uid) => `circles/${circleId}/events/${eventId}/rsvps/${uid}`;
  const own = (uid) => `users/${uid}/events/${fresh()}`;
  const withoutCreatedAt = ({ createdAt, ...rest }) => rest;
  const cases = [
    ["a get-together as its host", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid)), ["createdAt"], 200],
    ["a get-together with a place", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { place: "Park" })), ["createdAt"], 200],
    ["a get-together in a circle one is not in", () => bob, newEvent, () => withoutCreatedAt(gathering(bob.uid)), ["createdAt"], 403],
    ["a get-together hosted by another", () => ann, newEvent, () => withoutCreatedAt(gathering(bob.uid)), ["createdAt"], 403],
    ["a get-together with its own circle already", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { circleId: "c" })), ["createdAt"], 403],
    ["a get-together with a time of one's own", () => ann, newEvent, () => gathering(ann.uid), [], 403],
    ["a get-together ending before it starts", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { endsAt: new Date(0) })), ["createdAt"], 403],
    ["a get-together with an 81-character title", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { title: "t".repeat(81) })), ["createdAt"], 403],
    ["a get-together with an empty place", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { place: "" })), ["createdAt"], 403],
    ["a get-together with an extra field", () => ann, newEvent, () => withoutCreatedAt(gathering(ann.uid, { extra: 1 })), ["createdAt"], 403],
    ["a yearly date as a get-together", () => ann, newEvent, () => withoutCreatedAt(yearly(ann.uid)), ["createdAt"], 403],
    ["rewriting the get-together", () => ann, () => `circles/${circleId}/events/${eventId}`, () => withoutCreatedAt(gathering(ann.uid)), ["createdAt"], 403],
    ["one's own answer", () => ann, () => answer(ann.uid), () => ({ uid: ann.uid, status: "maybe" }), ["at"], 200],
    ["an answer for another", () => ann, () => answer(bob.uid), () => ({ uid: bob.uid, status: "maybe" }), ["at"], 403],
    ["an answer with another uid field", () => ann, () => answer(ann.uid), () => ({ uid: bob.uid, status: "going" }), ["at"], 403],
    ["an answer that is not one of the three", () => ann, () => answer(ann.uid), () => ({ uid: ann.uid, status: "sure" }), ["at"], 403],
    ["an answer with a time of one's own", () => ann, () => answer(ann.uid), () => ({ uid: ann.uid, status: "going", at: new Date() }), [], 403],
    ["an answer outside one's circles", () => bob, () => answer(bob.uid), () => ({ uid: bob.uid, status: "going" }), ["at"], 403],
    ["an answer to a get-together that does not exist", () => ann, () => `circles/${circleId}/events/NoSuchEvent000000000/rsvps/${ann.uid}`, () => ({ uid: ann.uid, status: "going" }), ["at"], 403],
    ["one's own yearly date", () => ann, () => own(ann.uid), () => withoutCreatedAt(yearly(ann.uid)), ["createdAt"], 200],
    ["another's yearly date", () => bob, () => own(ann.uid), () => withoutCreatedAt(yearly(bob.uid)), ["createdAt"], 403],
    ["a yearly date with a place", () => ann, () => own(ann.uid), () => withoutCreatedAt(yearly(ann.uid, { place: "Home" })), ["createdAt"], 403],
    ["a yearly date that is not yearly", () => ann, () => own(ann.uid), () => withoutCreatedAt(yearly(ann.uid, { recurrence: null })), ["createdAt"], 403],
  ];
  for (const [what, who, path, data, serverTime, status] of cases) {
    test(what, async () => {
      const reply = await b.commit(who().idToken, path(), data(), { serverTime });
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("withdrawing: one's own answer only", async () => {
    const remove = (uid, idToken) => b.send(`${b.urls.documents}/${answer(uid)}`, { method: "DELETE", headers: bearer(idToken) });
    assert.equal((await remove(ann.uid, bob.idToken)).status, 403);
    assert.equal((await remove(ann.uid, ann.idToken)).status, 200);
    assert.equal(await b.readDocument(answer(ann.uid)), null);
  });
});
