// The profile document's and the avatar objects' access rules, as the running local backend enforces them:
// Firestore's own rules engine for users/{uid}, the storage stand-in's check for users/{uid}/avatar/.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

const kMaxAvatar = 5242880;
let owner;        // a verified member, whose profile is at stake
let other;        // another verified member
let stranger;     // verified, not a member
let unverified;   // a member whose address is not confirmed
let googler;      // a member signed in with Google, whose address Google has not confirmed

const profile = (extra = {}) => ({ displayName: "Ann", photoPath: null, bio: null, discoverableByContacts: true, ...extra });

before(async () => {
  await b.wipe();
  owner = await b.member("owner@larkspan.test");
  other = await b.member("other@larkspan.test");
  const s = await b.signUp("stranger@larkspan.test");
  await b.updateAccount(s.uid, { emailVerified: true });
  stranger = await b.signIn("stranger@larkspan.test");
  unverified = await b.signUp("unverified@larkspan.test");
  await b.writeDocument(`users/${unverified.uid}/private/account`, { joinedAt: new Date() });
  googler = await b.signInWithGoogle(JSON.stringify({ sub: "1007", email: "g@example.test", email_verified: false }));
  await b.writeDocument(`users/${googler.uid}/private/account`, { joinedAt: new Date() });
});

describe("creating a profile", () => {
  const create = (who, uid, data) => b.commit(who.idToken, `users/${uid}`, data, { serverTime: ["createdAt"] });
  const cases = [
    ["the owner, the whole document", () => owner, () => owner.uid, profile(), true],
    ["another member", () => other, () => owner.uid, profile(), false],
    ["a verified account that is no member", () => stranger, () => stranger.uid, profile(), false],
    ["a member whose address is not confirmed", () => unverified, () => unverified.uid, profile(), false],
    ["a member signed in with Google, address unconfirmed", () => googler, () => googler.uid, profile(), true],
    ["a field the client never writes", () => owner, () => owner.uid, profile({ isAdmin: true }), false],
    ["an empty name", () => owner, () => owner.uid, profile({ displayName: "" }), false],
    ["a name of 50 code points, astral ones", () => owner, () => owner.uid, profile({ displayName: "😀".repeat(50) }), true],
    ["a name of 51 code points", () => owner, () => owner.uid, profile({ displayName: "a".repeat(51) }), false],
    ["a name that is no text", () => owner, () => owner.uid, profile({ displayName: 7 }), false],
    ["a bio of 160 code points", () => owner, () => owner.uid, profile({ bio: "🇦🇺".repeat(80) }), true],
    ["a bio of 161 code points", () => owner, () => owner.uid, profile({ bio: "b".repeat(161) }), false],
    ["no photo", () => owner, () => owner.uid, profile({ photoPath: null }), true],
    ["discoverability that is no bool", () => owner, () => owner.uid, profile({ discoverableByContacts: "yes" }), false],
  ];
  for (const [what, who, uid, data, allowed] of cases) {
    test(what, async () => {
      await b.send(`${b.urls.documents}/users/${uid()}`, { method: "DELETE", headers: b.owner });
      const reply = await create(who(), uid(), data);
      assert.equal(reply.status, allowed ? 200 : 403, reply.text);
    });
  }

  test("photo paths: only an object in the owner's own avatar folder", async () => {
    const paths = [
      [`users/${owner.uid}/avatar/AbCdEfGhIjKlMnOpQrSt.jpg`, true],
      [`users/${other.uid}/avatar/AbCdEfGhIjKlMnOpQrSt.jpg`, false],
      [`users/${owner.uid}/avatar/deeper/a.jpg`, false],
      [`users/${owner.uid}/other/a.jpg`, false],
      [`users/${owner.uid}/avatar/`, false],
    ];
    for (const [photoPath, allowed] of paths) {
      await b.send(`${b.urls.documents}/users/${owner.uid}`, { method: "DELETE", headers: b.owner });
      const reply = await create(owner, owner.uid, profile({ photoPath }));
      assert.equal(reply.status, allowed ? 200 : 403, photoPath);
    }
  });

  test("the creation time must be the server's", async () => {
    await b.send(`${b.urls.documents}/users/${owner.uid}`, { method: "DELETE", headers: b.owner });
    const reply = await b.commit(owner.idToken, `users/${owner.uid}`, profile({ createdAt: new Date() }));
    assert.equal(reply.status, 403);
  });
});

describe("changing a profile", () => {
  before(async () => {
    await b.writeDocument(`users/${owner.uid}`, profile({ createdAt: new Date() }));
  });
  const update = (who, data, mask) => b.commit(who.idToken, `users/${owner.uid}`, data, { mask, exists: true });
  const cases = [
    ["the owner's name, photo and bio", () => owner,
      () => ({ displayName: "Ann B", photoPath: `users/${owner.uid}/avatar/x.png`, bio: "Hi" }), ["displayName", "photoPath", "bio"], true],
    ["onboarding again: name and photo only", () => owner, () => ({ displayName: "Ann", photoPath: null }), ["displayName", "photoPath"], true],
    ["discoverability off", () => owner, () => ({ discoverableByContacts: false }), ["discoverableByContacts"], true],
    ["discoverability as text", () => owner, () => ({ discoverableByContacts: "off" }), ["discoverableByContacts"], false],
    ["the creation time", () => owner, () => ({ createdAt: new Date(0) }), ["createdAt"], false],
    ["a new field", () => owner, () => ({ isAdmin: true }), ["isAdmin"], false],
    ["a name of 51 code points", () => owner, () => ({ displayName: "n".repeat(51) }), ["displayName"], false],
    ["a photo in another's folder", () => owner, () => ({ photoPath: `users/${other.uid}/avatar/x.png` }), ["photoPath"], false],
    ["another member's write", () => other, () => ({ displayName: "Mallory" }), ["displayName"], false],
    ["a non-member's write", () => stranger, () => ({ displayName: "Mallory" }), ["displayName"], false],
  ];
  for (const [what, who, data, mask, allowed] of cases) {
    test(what, async () => {
      const reply = await update(who(), data(), mask);
      assert.equal(reply.status, allowed ? 200 : 403, reply.text);
    });
  }

  test("nobody deletes a profile through the client", async () => {
    const reply = await b.send(`${b.urls.documents}/users/${owner.uid}`, { method: "DELETE", headers: { authorization: `Bearer ${owner.idToken}` } });
    assert.equal(reply.status, 403);
    assert.notEqual(await b.readDocument(`users/${owner.uid}`), null);
  });
});

describe("reading profiles", () => {
  before(async () => {
    await b.writeDocument(`users/${owner.uid}`, profile({ createdAt: new Date() }));
  });
  const cases = [
    ["the owner", () => owner.idToken, () => owner.uid, 200],
    ["another member", () => other.idToken, () => owner.uid, 200],
    ["an unconfirmed member", () => unverified.idToken, () => owner.uid, 200],
    ["a non-member, someone else's", () => stranger.idToken, () => owner.uid, 403],
    ["a non-member, its own (not there yet)", () => stranger.idToken, () => stranger.uid, 404],
    ["signed out", () => null, () => owner.uid, 403],
  ];
  for (const [what, token, uid, status] of cases) {
    test(what, async () => {
      const reply = await b.send(`${b.urls.documents}/users/${uid()}`, { headers: token() ? { authorization: `Bearer ${token()}` } : {} });
      assert.equal(reply.status, status, reply.text);
    });
  }

  test("the server-only documents stay closed to their own account", async () => {
    await b.call("syncAccount", {}, owner.idToken);
    // The membership record is the owner's to read (invites_rules.test.mjs); these are not.
    for (const path of [`users/${owner.uid}/private/notifications`, `accountIndex/${owner.uid}`, "mailLimits/x", "mcpAuthorizationRequests/x"]) {
      const reply = await b.send(`${b.urls.documents}/${path}`, { headers: { authorization: `Bearer ${owner.idToken}` } });
      assert.equal(reply.status, 403, path);
    }
    const write = await b.commit(owner.idToken, "mcpAuthorizationRequests/x", { status: "approved" });
    assert.equal(write.status, 403);
  });
});

describe("avatar objects", () => {
  const avatar = (uid, file = "AbCdEfGhIjKlMnOpQrSt.jpg") => `users/${uid}/avatar/${file}`;
  const bytes = (n) => new Uint8Array(n);

  test("uploads: only a member into its own folder, at most 5 MiB, JPEG, PNG or WebP", async () => {
    const cases = [
      ["the owner, a JPEG", () => owner.idToken, avatar(owner.uid), 10, "image/jpeg", 200],
      ["the owner, a PNG", () => owner.idToken, avatar(owner.uid, "b.png"), 10, "image/png", 200],
      ["the owner, a WebP", () => owner.idToken, avatar(owner.uid, "c.webp"), 10, "image/webp", 200],
      ["exactly 5,242,880 bytes", () => owner.idToken, avatar(owner.uid, "d.jpg"), kMaxAvatar, "image/jpeg", 200],
      ["one byte more", () => owner.idToken, avatar(owner.uid, "e.jpg"), kMaxAvatar + 1, "image/jpeg", 403],
      ["a GIF", () => owner.idToken, avatar(owner.uid, "f.gif"), 10, "image/gif", 403],
      ["text", () => owner.idToken, avatar(owner.uid, "g.jpg"), 10, "text/plain", 403],
      ["outside the avatar folder", () => owner.idToken, `users/${owner.uid}/h.jpg`, 10, "image/jpeg", 403],
      ["another member, into the owner's folder", () => other.idToken, avatar(owner.uid, "i.jpg"), 10, "image/jpeg", 403],
      ["a non-member, into its own folder", () => stranger.idToken, avatar(stranger.uid), 10, "image/jpeg", 403],
      ["signed out", () => null, avatar(owner.uid, "j.jpg"), 10, "image/jpeg", 401],
    ];
    for (const [what, token, name, size, type, status] of cases) {
      assert.equal(await b.upload(name, bytes(size), type, token()), status, what);
    }
  });

  test("members read avatars; others do not", async () => {
    await b.upload(avatar(owner.uid), bytes(10), "image/jpeg");
    const cases = [["the owner", owner.idToken, 200], ["another member", other.idToken, 200], ["a non-member", stranger.idToken, 403], ["signed out", null, 401]];
    for (const [what, token, status] of cases) {
      const reply = await b.send(b.objectUrl(avatar(owner.uid)), { headers: token ? { authorization: `Firebase ${token}` } : {} });
      assert.equal(reply.status, status, what);
    }
  });

  test("only the owner deletes its avatar", async () => {
    await b.upload(avatar(owner.uid), bytes(10), "image/jpeg");
    const remove = (token) => b.send(b.objectUrl(avatar(owner.uid)), { method: "DELETE", headers: { authorization: `Firebase ${token}` } });
    assert.equal((await remove(other.idToken)).status, 403);
    assert.equal((await remove(owner.idToken)).status, 204);
  });

  test("a member whose record is removed loses access at once", async () => {
    const gone = await b.member("gone@larkspan.test");
    assert.equal(await b.upload(avatar(gone.uid), bytes(10), "image/png", gone.idToken), 200);
    await b.send(`${b.urls.documents}/users/${gone.uid}/private/account`, { method: "DELETE", headers: b.owner });
    assert.equal(await b.upload(avatar(gone.uid, "k.png"), bytes(10), "image/png", gone.idToken), 403);
  });
});
