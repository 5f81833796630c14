// The invitation area's callable functions against the running local backend: each result the client reads
// and each failure reason, the join through a seat and a placeholder account (e-mail and password, Google),
// races on the last places of a link, and the invite e-mails that `scripts/backend mail` lists.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { beforeEach, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const refused = (reply, code, reason) => {
  assert.equal(reply.code, code, JSON.stringify(reply.error ?? reply.result));
  assert.equal(reply.reason, reason);
};
const ok = (reply) => {
  assert.equal(reply.status, 200, JSON.stringify(reply.error));
  return reply.result;
};

const identity = (path, body) => b.send(`${b.urls.auth}/identitytoolkit.googleapis.com/v1/${path}?key=local`, { method: "POST", body });
const newLinkId = () => randomBytes(15).toString("base64url");
const aToken = () => randomBytes(32).toString("base64url");
const kDay = 24 * 3600 * 1000;

// A verified member with a profile name; `admin` makes its membership an administrator's.
async function inviter(email, name = "Ann", { admin = false } = {}) {
  const who = await b.member(email);
  if (admin) await b.writeDocument(`users/${who.uid}/private/account`, { joinedAt: new Date(), isAdmin: true });
  await b.writeDocument(`users/${who.uid}`, { displayName: name, createdAt: new Date() });
  return who;
}

async function createLink(who, cap = 1, extra = {}) {
  return ok(await b.call("createInviteLink", { linkId: newLinkId(), cap, ...extra }, who.idToken)).link;
}

// Changes fields of a stored link (times, uses) the way time passing or joins would.
const changeLink = (who, link, fields) => b.writeDocument(`users/${who.uid}/inviteLinks/${link.linkId}`, {
  token: link.token, anonymous: link.anonymous, cap: link.cap, uses: link.uses,
  createdAt: new Date(link.createdAt), expiresAt: new Date(link.expiresAt), ...fields,
});

// Joins that count against `uid`'s allowance, as completed sign-ups leave them in the invite tree.
async function pastJoins(uid, count, at = new Date()) {
  for (let i = 0; i < count; i++) {
    await b.writeDocument(`inviteTree/past-${uid.slice(0, 6)}-${i}`, { uid: `past${i}`, invitedByUid: uid, linkId: "old", depth: 1, counted: true, joinedAt: at });
  }
}

// Takes a seat and signs in with its custom token: the newcomer's placeholder account.
async function newcomer(token) {
  const seat = ok(await b.call("startInviteSignup", { token }));
  const signedIn = await identity("accounts:signInWithCustomToken", { token: seat.customToken, returnSecureToken: true });
  assert.equal(signedIn.status, 200, signedIn.text);
  const claims = JSON.parse(Buffer.from(signedIn.json.idToken.split(".")[1], "base64url").toString("utf8"));
  assert.equal(claims.user_id, seat.seatId);
  return { seat, uid: claims.user_id, idToken: signedIn.json.idToken };
}

async function withPassword(placeholder, email) {
  const linked = await identity("accounts:update", { idToken: placeholder.idToken, email, password: "correct-horse-7", returnSecureToken: true });
  assert.equal(linked.status, 200, linked.text);
  return { ...placeholder, idToken: linked.json.idToken };
}

beforeEach(() => b.wipe());

describe("previewInviteLink", () => {
  test("a working personal link names its maker and its expiry, signed out or in", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 3);
    for (const idToken of [null, ann.idToken]) {
      assert.deepEqual(ok(await b.call("previewInviteLink", { token: link.token }, idToken)),
        { status: "valid", isRoot: false, inviterName: "Ann", expiresAt: link.expiresAt });
    }
  });

  test("the maker's photo comes as its download address, and only from the maker's own avatar objects", async () => {
    const ann = await inviter("ann@larkspan.test");
    const bytes = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4]);
    const path = `users/${ann.uid}/avatar/face.jpg`;
    assert.equal(await b.upload(path, bytes, "image/jpeg"), 200);
    await b.writeDocument(`users/${ann.uid}`, { displayName: "Ann", createdAt: new Date(), photoPath: path });
    const link = await createLink(ann, 3);
    const preview = ok(await b.call("previewInviteLink", { token: link.token }));
    assert.ok(preview.inviterPhotoUrl.startsWith(`${b.objectUrl(path)}?alt=media&token=`), preview.inviterPhotoUrl);
    const image = await fetch(preview.inviterPhotoUrl);
    assert.equal(image.status, 200);
    assert.deepEqual(Buffer.from(await image.arrayBuffer()), bytes);

    // A path outside the maker's folder is never turned into an address.
    const bob = await inviter("bob@larkspan.test", "Bob");
    await b.writeDocument(`users/${bob.uid}`, { displayName: "Bob", createdAt: new Date(), photoPath: path });
    const bobs = ok(await b.call("previewInviteLink", { token: (await createLink(bob, 1)).token }));
    assert.equal(bobs.inviterPhotoUrl, undefined);
  });

  test("an anonymous group link names nobody and makes a root", async () => {
    const admin = await inviter("admin@larkspan.test", "Admin", { admin: true });
    const link = await createLink(admin, 500, { anonymous: true });
    assert.deepEqual(ok(await b.call("previewInviteLink", { token: link.token })), { status: "valid", isRoot: true, expiresAt: link.expiresAt });
  });

  test("each unusable state, first the turned-off one", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 2);
    const status = async () => ok(await b.call("previewInviteLink", { token: link.token })).status;
    const past = new Date(Date.now() - 1000);
    await changeLink(ann, link, { uses: 2 });
    assert.equal(await status(), "full");
    await changeLink(ann, link, { expiresAt: past });
    assert.equal(await status(), "expired");
    await changeLink(ann, link, { expiresAt: past, uses: 2, revokedAt: past });
    assert.equal(await status(), "revoked");
  });

  test("a token nobody made, or no token at all, is unknown", async () => {
    for (const token of [aToken(), aToken().slice(1), `${aToken()} `, 7, undefined]) {
      assert.deepEqual(ok(await b.call("previewInviteLink", { token })), { status: "unknown", isRoot: false }, String(token));
    }
  });
});

// The one per-network counter the first request made, set to the given count.
async function networkCounterAt(count) {
  const listed = await b.send(`${b.urls.documents}/inviteLimits`, { headers: b.owner });
  const [doc] = listed.json.documents;
  const id = doc.name.split("/").pop();
  await b.writeDocument(`inviteLimits/${id}`, { count, windowEndsAt: new Date(Date.now() + 3600 * 1000) });
}

describe("rate limits per network", () => {
  test("previews beyond 600 an hour are refused as rate-limited", async () => {
    ok(await b.call("previewInviteLink", { token: aToken() }));
    await networkCounterAt(600);
    refused(await b.call("previewInviteLink", { token: aToken() }), "RESOURCE_EXHAUSTED", "rate-limited");
  });

  test("seats beyond 200 an hour are refused as rate-limited", async () => {
    refused(await b.call("startInviteSignup", { token: aToken() }), "NOT_FOUND", "unknown-link");
    await networkCounterAt(200);
    refused(await b.call("startInviteSignup", { token: aToken() }), "RESOURCE_EXHAUSTED", "rate-limited");
  });
});

describe("startInviteSignup", () => {
  test("a seat comes with a placeholder account without a sign-in method", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 2);
    const { seat, uid } = await newcomer(link.token);
    assert.deepEqual(Object.keys(seat).sort(), ["customToken", "expiresAt", "seatId"]);
    const held = Date.parse(seat.expiresAt) - Date.now();
    assert.ok(held > 29 * 60 * 1000 && held <= 30 * 60 * 1000, seat.expiresAt);
    const account = await b.lookup(uid);
    assert.deepEqual(account.providerUserInfo ?? [], []);
    assert.equal(account.email, undefined);
    assert.equal(await b.readDocument(`users/${uid}/private/account`), null, "no member yet");
  });

  test("refusals: signed in, unknown, turned off, expired, full", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    refused(await b.call("startInviteSignup", { token: link.token }, ann.idToken), "FAILED_PRECONDITION", "signed-in");
    for (const token of [aToken(), "short", null]) {
      refused(await b.call("startInviteSignup", { token }), "NOT_FOUND", "unknown-link");
    }
    const past = new Date(Date.now() - 1000);
    await changeLink(ann, link, { uses: 1 });
    refused(await b.call("startInviteSignup", { token: link.token }), "RESOURCE_EXHAUSTED", "full");
    await changeLink(ann, link, { expiresAt: past });
    refused(await b.call("startInviteSignup", { token: link.token }), "FAILED_PRECONDITION", "expired");
    await changeLink(ann, link, { revokedAt: past });
    refused(await b.call("startInviteSignup", { token: link.token }), "FAILED_PRECONDITION", "revoked");
  });

  test("two people on the last place: one seat and one full", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    const replies = await Promise.all([1, 2].map(() => b.call("startInviteSignup", { token: link.token })));
    assert.deepEqual(replies.map((r) => r.reason ?? "seat").sort(), ["full", "seat"]);
  });

  test("twelve at once on an anonymous link of cap 5 get exactly five seats", async () => {
    const admin = await inviter("admin@larkspan.test", "Admin", { admin: true });
    const link = await createLink(admin, 5, { anonymous: true });
    const replies = await Promise.all(Array.from({ length: 12 }, () => b.call("startInviteSignup", { token: link.token })));
    const outcomes = replies.map((r) => r.reason ?? "seat");
    assert.equal(outcomes.filter((o) => o === "seat").length, 5, outcomes.join());
    assert.ok(outcomes.every((o) => o === "seat" || o === "full" || o === "link-busy"), outcomes.join());
  });

  test("a seat that ran out frees its place, and its placeholder account goes at the next seat", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    const first = await newcomer(link.token);
    refused(await b.call("startInviteSignup", { token: link.token }), "RESOURCE_EXHAUSTED", "full");
    const seat = await b.readDocument(`inviteSeats/${first.uid}`);
    await b.writeDocument(`inviteSeats/${first.uid}`, { ...seat, expiresAt: new Date(Date.now() - 1000) });
    await newcomer(link.token);
    assert.equal(await b.lookup(first.uid), null);
  });

  test("people joining now hold the maker's last invites: link-busy; used invites make the link full", async () => {
    const ann = await inviter("ann@larkspan.test");
    const [one, two] = [await createLink(ann, 1), await createLink(ann, 1)];
    await pastJoins(ann.uid, 9);
    await newcomer(one.token);
    refused(await b.call("startInviteSignup", { token: two.token }), "RESOURCE_EXHAUSTED", "link-busy");
    assert.equal(ok(await b.call("previewInviteLink", { token: two.token })).status, "valid");
    await pastJoins(ann.uid, 10);
    refused(await b.call("startInviteSignup", { token: two.token }), "RESOURCE_EXHAUSTED", "full");
  });
});

describe("completeInviteSignup", () => {
  test("with e-mail and password: the membership, the tree edge and the link's use", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 2);
    const joining = await withPassword(await newcomer(link.token), "new@larkspan.test");
    const result = ok(await b.call("completeInviteSignup", {}, joining.idToken));
    assert.deepEqual(result, { depth: 1, invitedByUid: ann.uid, invitedByName: "Ann", alreadyMember: false });

    const membership = await b.readDocument(`users/${joining.uid}/private/account`);
    assert.ok(membership.joinedAt instanceof Date, "joinedAt is a timestamp");
    assert.deepEqual({ ...membership, joinedAt: null }, { joinedAt: null, invitedByUid: ann.uid, invitedByName: "Ann", isAdmin: false });
    const edge = await b.readDocument(`inviteTree/${joining.uid}`);
    assert.equal(edge.invitedByUid, ann.uid);
    assert.equal(edge.depth, 1);
    const stored = await b.readDocument(`users/${ann.uid}/inviteLinks/${link.linkId}`);
    assert.equal(stored.uses, 1);
    assert.ok(stored.lastJoinAt instanceof Date);
    assert.equal(await b.readDocument(`inviteSeats/${joining.uid}`), null);

    assert.deepEqual(ok(await b.call("completeInviteSignup", {}, joining.idToken)),
      { depth: 1, invitedByUid: ann.uid, invitedByName: "Ann", alreadyMember: true });
    const allowance = ok(await b.call("getInviteAllowance", {}, ann.idToken));
    assert.deepEqual({ ...allowance, nextInviteAt: null }, { limit: 10, used: 1, remaining: 9, reserved: 0, available: 9, nextInviteAt: null });
    const back = Date.parse(allowance.nextInviteAt) - Date.now();
    assert.ok(back > 180 * kDay && back < 185 * kDay, allowance.nextInviteAt);
  });

  test("with Google, one level further down the tree", async () => {
    const ann = await inviter("ann@larkspan.test");
    const first = await withPassword(await newcomer((await createLink(ann, 1)).token), "bob@larkspan.test");
    ok(await b.call("completeInviteSignup", {}, first.idToken));
    await b.updateAccount(first.uid, { emailVerified: true });
    const bob = await b.signIn("bob@larkspan.test");
    await b.writeDocument(`users/${bob.uid}`, { displayName: "Bob", createdAt: new Date() });

    const placeholder = await newcomer((await createLink(bob, 1)).token);
    const google = JSON.stringify({ sub: "2001", email: "cat@example.test", email_verified: true, name: "Cat" });
    const linked = await identity("accounts:signInWithIdp", {
      idToken: placeholder.idToken, postBody: `id_token=${encodeURIComponent(google)}&providerId=google.com`,
      requestUri: "http://localhost", returnSecureToken: true,
    });
    assert.equal(linked.status, 200, linked.text);
    assert.equal(linked.json.localId, placeholder.uid);
    assert.deepEqual(ok(await b.call("completeInviteSignup", {}, linked.json.idToken)),
      { depth: 2, invitedByUid: bob.uid, invitedByName: "Bob", alreadyMember: false });
  });

  test("through an anonymous group link: a root, invited by nobody, outside the allowance", async () => {
    const admin = await inviter("admin@larkspan.test", "Admin", { admin: true });
    const joining = await withPassword(await newcomer((await createLink(admin, 100, { anonymous: true })).token), "new@larkspan.test");
    assert.deepEqual(ok(await b.call("completeInviteSignup", {}, joining.idToken)), { depth: 0, alreadyMember: false });
    const membership = await b.readDocument(`users/${joining.uid}/private/account`);
    assert.deepEqual(Object.keys(membership).sort(), ["isAdmin", "joinedAt"]);
    assert.equal(ok(await b.call("getInviteAllowance", {}, admin.idToken)).used, 0);
  });

  test("refusals: signed out, no sign-in method, seat ran out, link turned off", async () => {
    refused(await b.call("completeInviteSignup", {}), "UNAUTHENTICATED", "signed-out");
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 3);
    const bare = await newcomer(link.token);
    refused(await b.call("completeInviteSignup", {}, bare.idToken), "FAILED_PRECONDITION", "no-provider");

    const late = await withPassword(await newcomer(link.token), "late@larkspan.test");
    const seat = await b.readDocument(`inviteSeats/${late.uid}`);
    await b.writeDocument(`inviteSeats/${late.uid}`, { ...seat, expiresAt: new Date(Date.now() - 1000) });
    refused(await b.call("completeInviteSignup", {}, late.idToken), "FAILED_PRECONDITION", "seat-expired");

    const cut = await withPassword(await newcomer(link.token), "cut@larkspan.test");
    ok(await b.call("revokeInviteLink", { linkId: link.linkId }, ann.idToken));
    refused(await b.call("completeInviteSignup", {}, cut.idToken), "FAILED_PRECONDITION", "revoked");
    for (const who of [bare, late, cut]) assert.equal(await b.readDocument(`users/${who.uid}/private/account`), null);
    assert.equal((await b.readDocument(`users/${ann.uid}/inviteLinks/${link.linkId}`)).uses, 0);
  });

  test("an account that had no seat at all cannot complete", async () => {
    const stranger = await b.signUp("stranger@larkspan.test");
    refused(await b.call("completeInviteSignup", {}, stranger.idToken), "FAILED_PRECONDITION", "seat-expired");
  });
});

describe("abandonInviteSignup", () => {
  test("gives the seat up and removes the placeholder account; the place is free again", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    const leaving = await newcomer(link.token);
    assert.deepEqual(ok(await b.call("abandonInviteSignup", {}, leaving.idToken)), { released: true });
    assert.equal(await b.lookup(leaving.uid), null);
    await newcomer(link.token);
  });

  test("an account with a sign-in method of its own stays; no seat is no failure", async () => {
    const ann = await inviter("ann@larkspan.test");
    const linked = await withPassword(await newcomer((await createLink(ann, 1)).token), "kept@larkspan.test");
    assert.deepEqual(ok(await b.call("abandonInviteSignup", {}, linked.idToken)), { released: true });
    assert.notEqual(await b.lookup(linked.uid), null);
    assert.deepEqual(ok(await b.call("abandonInviteSignup", {}, linked.idToken)), { released: false });
    refused(await b.call("abandonInviteSignup", {}), "UNAUTHENTICATED", "signed-out");
  });
});

describe("getInviteAllowance", () => {
  test("a new member's; seats held count as reserved; old joins no longer count", async () => {
    const ann = await inviter("ann@larkspan.test");
    assert.deepEqual(ok(await b.call("getInviteAllowance", {}, ann.idToken)),
      { limit: 10, used: 0, remaining: 10, reserved: 0, available: 10, nextInviteAt: null });
    const link = await createLink(ann, 3);
    await newcomer(link.token);
    await newcomer(link.token);
    await pastJoins(ann.uid, 3, new Date(Date.now() - 200 * kDay));
    assert.deepEqual(ok(await b.call("getInviteAllowance", {}, ann.idToken)),
      { limit: 10, used: 0, remaining: 10, reserved: 2, available: 8, nextInviteAt: null });
  });

  test("refusals: signed out, not a member", async () => {
    refused(await b.call("getInviteAllowance", {}), "UNAUTHENTICATED", "signed-out");
    const stranger = await b.signUp("stranger@larkspan.test");
    refused(await b.call("getInviteAllowance", {}, stranger.idToken), "PERMISSION_DENIED", "not-member");
  });
});

describe("createInviteLink", () => {
  test("a personal link for seven days; a repeat of its id answers with the same link", async () => {
    const ann = await inviter("ann@larkspan.test");
    const linkId = newLinkId();
    const { link } = ok(await b.call("createInviteLink", { linkId, cap: 4 }, ann.idToken));
    assert.match(link.token, /^[A-Za-z0-9_-]{43}$/);
    assert.deepEqual({ ...link, token: null, createdAt: null, expiresAt: null },
      { linkId, token: null, anonymous: false, cap: 4, uses: 0, createdAt: null, expiresAt: null });
    assert.equal(Date.parse(link.expiresAt) - Date.parse(link.createdAt), 7 * kDay);
    const stored = await b.readDocument(`users/${ann.uid}/inviteLinks/${linkId}`);
    assert.deepEqual([stored.token, stored.cap, stored.uses, stored.anonymous], [link.token, 4, 0, false]);
    assert.deepEqual(ok(await b.call("createInviteLink", { linkId, cap: 2 }, ann.idToken)).link, link);
    const listed = await b.send(`${b.urls.documents}/users/${ann.uid}/inviteLinks`, { headers: b.owner });
    assert.equal(listed.json.documents.length, 1);
  });

  test("who may: signed out, not a member, unconfirmed, no name, anonymous without being administrator", async () => {
    const payload = { linkId: newLinkId(), cap: 1 };
    refused(await b.call("createInviteLink", payload), "UNAUTHENTICATED", "signed-out");
    const stranger = await b.signUp("stranger@larkspan.test");
    refused(await b.call("createInviteLink", payload, stranger.idToken), "PERMISSION_DENIED", "not-member");
    const unconfirmed = await b.signUp("unconfirmed@larkspan.test");
    await b.writeDocument(`users/${unconfirmed.uid}/private/account`, { joinedAt: new Date() });
    refused(await b.call("createInviteLink", payload, unconfirmed.idToken), "PERMISSION_DENIED", "not-verified");
    const nameless = await b.member("nameless@larkspan.test");
    refused(await b.call("createInviteLink", payload, nameless.idToken), "FAILED_PRECONDITION", "no-profile");
    const ann = await inviter("ann@larkspan.test");
    refused(await b.call("createInviteLink", { ...payload, anonymous: true }, ann.idToken), "PERMISSION_DENIED", "not-admin");
    const admin = await inviter("admin@larkspan.test", "Admin", { admin: true });
    const group = await createLink(admin, Number.MAX_SAFE_INTEGER, { anonymous: true });
    assert.deepEqual([group.anonymous, group.cap], [true, Number.MAX_SAFE_INTEGER]);
  });

  test("caps and ids that are refused", async () => {
    const ann = await inviter("ann@larkspan.test");
    for (const cap of [0, -1, 1.5, "3", null, 11, 10001]) {
      refused(await b.call("createInviteLink", { linkId: newLinkId(), cap }, ann.idToken), "INVALID_ARGUMENT", "invalid-cap");
    }
    for (const linkId of ["", "a/b", 7, null, "x".repeat(129)]) {
      refused(await b.call("createInviteLink", { linkId, cap: 1 }, ann.idToken), "INVALID_ARGUMENT", "invalid-link-id");
    }
  });

  test("the allowance bounds the cap: invite-limit when used, invite-busy when held, invalid-cap above", async () => {
    const ann = await inviter("ann@larkspan.test");
    await pastJoins(ann.uid, 8);
    refused(await b.call("createInviteLink", { linkId: newLinkId(), cap: 3 }, ann.idToken), "INVALID_ARGUMENT", "invalid-cap");
    const link = await createLink(ann, 2);
    await newcomer(link.token);
    await newcomer(link.token);
    refused(await b.call("createInviteLink", { linkId: newLinkId(), cap: 1 }, ann.idToken), "RESOURCE_EXHAUSTED", "invite-busy");
    await pastJoins(ann.uid, 10);
    refused(await b.call("createInviteLink", { linkId: newLinkId(), cap: 1 }, ann.idToken), "RESOURCE_EXHAUSTED", "invite-limit");
  });

  test("at most 20 working links; turned-off, expired and full ones do not count", async () => {
    const ann = await inviter("ann@larkspan.test");
    const links = [];
    for (let i = 0; i < 20; i++) links.push(await createLink(ann, 1));
    refused(await b.call("createInviteLink", { linkId: newLinkId(), cap: 1 }, ann.idToken), "RESOURCE_EXHAUSTED", "too-many-links");
    ok(await b.call("revokeInviteLink", { linkId: links[0].linkId }, ann.idToken));
    await changeLink(ann, links[1], { expiresAt: new Date(Date.now() - 1000) });
    await changeLink(ann, links[2], { uses: 1 });
    await createLink(ann, 1);
    await createLink(ann, 1);
    await createLink(ann, 1);
    refused(await b.call("createInviteLink", { linkId: newLinkId(), cap: 1 }, ann.idToken), "RESOURCE_EXHAUSTED", "too-many-links");
  });
});

describe("revokeInviteLink", () => {
  test("turns the owner's link off, once; another member's or an unknown id is invalid-link-id", async () => {
    const ann = await inviter("ann@larkspan.test");
    const bob = await inviter("bob@larkspan.test", "Bob");
    const link = await createLink(ann, 1);
    refused(await b.call("revokeInviteLink", { linkId: link.linkId }, bob.idToken), "NOT_FOUND", "invalid-link-id");
    refused(await b.call("revokeInviteLink", { linkId: newLinkId() }, ann.idToken), "NOT_FOUND", "invalid-link-id");
    refused(await b.call("revokeInviteLink", { linkId: "a/b" }, ann.idToken), "INVALID_ARGUMENT", "invalid-link-id");
    assert.deepEqual(ok(await b.call("revokeInviteLink", { linkId: link.linkId }, ann.idToken)), { revoked: true });
    const revokedAt = (await b.readDocument(`users/${ann.uid}/inviteLinks/${link.linkId}`)).revokedAt;
    assert.ok(revokedAt instanceof Date);
    ok(await b.call("revokeInviteLink", { linkId: link.linkId }, ann.idToken));
    assert.deepEqual((await b.readDocument(`users/${ann.uid}/inviteLinks/${link.linkId}`)).revokedAt, revokedAt);
    refused(await b.call("revokeInviteLink", { linkId: link.linkId }), "UNAUTHENTICATED", "signed-out");
  });
});

// The invite e-mails `scripts/backend mail` lists: { email, location, url }.
async function inviteMail(email) {
  const run = await b.backendScript("mail", ...(email ? [email] : []));
  assert.equal(run.code, 0, run.stderr);
  return run.stdout.split("\n").filter((l) => l.startsWith("invite\t")).map((line) => {
    const [, to, location, url] = line.split("\t");
    return { email: to, location, url };
  });
}

describe("sendInviteEmail", () => {
  test("the e-mail with the link goes to the address, as scripts/backend mail lists it", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    assert.deepEqual(ok(await b.call("sendInviteEmail", { linkId: link.linkId, email: " New@Larkspan.test " }, ann.idToken)), { sent: true });
    assert.deepEqual(await inviteMail("new@larkspan.test"), [
      { email: "new@larkspan.test", location: `/invite/${link.token}`, url: `https://${b.config.webDomain}/invite/${link.token}` },
    ]);
    assert.deepEqual(await inviteMail("other@larkspan.test"), []);
  });

  test("refusals: invalid address, unknown or stopped link, once a day per address, 20 a day", async () => {
    const ann = await inviter("ann@larkspan.test");
    const link = await createLink(ann, 1);
    const send = (email, linkId = link.linkId) => b.call("sendInviteEmail", { linkId, email }, ann.idToken);
    for (const email of ["", "nobody", 7]) refused(await send(email), "INVALID_ARGUMENT", "invalid-email");
    refused(await send("a@larkspan.test", newLinkId()), "NOT_FOUND", "invalid-link-id");
    ok(await send("a@larkspan.test"));
    refused(await send("A@larkspan.test"), "RESOURCE_EXHAUSTED", "recently-emailed");
    const limit = await b.readDocument(`inviteLimits/mail-${ann.uid}`);
    await b.writeDocument(`inviteLimits/mail-${ann.uid}`, { ...limit, count: 20 });
    refused(await send("b@larkspan.test"), "RESOURCE_EXHAUSTED", "daily-limit");
    await b.writeDocument(`inviteLimits/mail-${ann.uid}`, { ...limit, day: "2000-01-01", count: 20 });
    ok(await send("a@larkspan.test"));
    ok(await b.call("revokeInviteLink", { linkId: link.linkId }, ann.idToken));
    refused(await send("c@larkspan.test"), "FAILED_PRECONDITION", "link-inactive");
    const stranger = await b.signUp("stranger@larkspan.test");
    refused(await b.call("sendInviteEmail", { linkId: link.linkId, email: "d@larkspan.test" }, stranger.idToken), "PERMISSION_DENIED", "not-member");
  });
});
