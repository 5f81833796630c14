// The storage stand-in's access check against small rules files: what it allows, what it refuses, and the
// rules it will not load.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { RulesError, StorageRules } from "../../../backend/storage/rules.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bucket = "b1";
const user = (uid, token = {}) => ({ uid, token: { sub: uid, ...token } });
const upload = (size, contentType = "image/jpeg", metadata = {}) => ({ size, contentType, metadata });

const rules = new StorageRules(`
rules_version = '2';
service firebase.storage {
  match /b/{bucket}/o {
    match /users/{uid}/avatar/{file} {
      allow get: if request.auth != null;
      allow create, update: if request.auth.uid == uid
        && request.resource.size < 5 * 1024 * 1024
        && request.resource.contentType.matches('image/.*');
      allow delete: if request.auth.uid == uid;
    }
    match /circles/{circleId}/{rest=**} {
      /* nested blocks see the outer variables */
      allow read: if request.auth != null && request.auth.token.circles[circleId] == true;
      allow write: if request.resource.metadata.senderId == request.auth.uid && !('blocked' in request.resource.metadata);
    }
  }
}`);

describe("storage rules", () => {
  test("the project's own rules load and open only avatars, to members", async () => {
    const own = new StorageRules(fs.readFileSync(path.join(here, "../../../backend/storage.rules"), "utf8"));
    const members = async (documentPath) => (documentPath === "users/u1/private/account" ? { joinedAt: new Date() } : null);
    const request = { auth: user("u1"), resource: upload(10, "image/png") };
    for (const method of ["get", "create", "update", "delete"]) {
      assert.equal(await own.allows(method, bucket, "users/u1/avatar/a.png", request, null, members), true, method);
      assert.equal(await own.allows(method, bucket, "users/u2/avatar/a.png", { auth: user("u2"), resource: upload(10, "image/png") }, null, members), false, `${method} by a non-member`);
      assert.equal(await own.allows(method, bucket, "circles/c1/a.png", request, null, members), false, `${method} elsewhere`);
    }
    assert.equal(await own.allows("list", bucket, "users/u1/avatar/a.png", request, null, members), false, "list");
  });

  const cases = [
    ["owner uploads an avatar", "create", "users/u1/avatar/a.jpg", { auth: user("u1"), resource: upload(1000) }, true],
    ["someone else uploads it", "create", "users/u1/avatar/a.jpg", { auth: user("u2"), resource: upload(1000) }, false],
    ["signed out uploads it", "create", "users/u1/avatar/a.jpg", { auth: null, resource: upload(1000) }, false],
    ["too large", "create", "users/u1/avatar/a.jpg", { auth: user("u1"), resource: upload(5 * 1024 * 1024) }, false],
    ["not an image", "update", "users/u1/avatar/a.jpg", { auth: user("u1"), resource: upload(10, "text/plain") }, false],
    ["pattern must match whole", "create", "users/u1/avatar/a.jpg", { auth: user("u1"), resource: upload(10, "x-image/png") }, false],
    ["a deeper path is not the avatar", "create", "users/u1/avatar/x/a.jpg", { auth: user("u1"), resource: upload(10) }, false],
    ["signed in reads an avatar", "get", "users/u1/avatar/a.jpg", { auth: user("u9") }, true],
    ["list is not get", "list", "users/u1/avatar/a.jpg", { auth: user("u9") }, false],
    ["member of the circle reads deep media", "get", "circles/c1/messages/m1/a.jpg", { auth: user("u1", { circles: { c1: true } }) }, true],
    ["claim missing for the circle", "get", "circles/c2/messages/m1/a.jpg", { auth: user("u1", { circles: { c1: true } }) }, false],
    ["no claims map at all", "get", "circles/c1/a.jpg", { auth: user("u1") }, false],
    ["sender writes as itself", "create", "circles/c1/m/a.jpg", { auth: user("u1"), resource: upload(1, "x", { senderId: "u1" }) }, true],
    ["sender writes as another", "create", "circles/c1/m/a.jpg", { auth: user("u1"), resource: upload(1, "x", { senderId: "u2" }) }, false],
    ["blocked metadata key", "create", "circles/c1/m/a.jpg", { auth: user("u1"), resource: upload(1, "x", { senderId: "u1", blocked: "1" }) }, false],
    ["other bucket path shape", "get", "", { auth: user("u1") }, false],
  ];
  for (const [what, method, name, request, expected] of cases) {
    test(what, async () => assert.equal(await rules.allows(method, bucket, name, request, null), expected));
  }

  test("delete reads the stored object, not the request", async () => {
    const stored = { name: "users/u1/avatar/a.jpg", size: 10, contentType: "image/jpeg", metadata: {} };
    assert.equal(await rules.allows("delete", bucket, "users/u1/avatar/a.jpg", { auth: user("u1") }, stored), true);
    assert.equal(await rules.allows("delete", bucket, "users/u1/avatar/a.jpg", { auth: null }, stored), false);
  });

  describe("documents of the database", () => {
    const reading = new StorageRules(`
rules_version = '2';
service firebase.storage {
  match /b/{bucket}/o {
    match /m/{uid}/{file} {
      allow get: if firestore.exists(/databases/(default)/documents/users/$(request.auth.uid)/private/account);
      allow create: if firestore.get(/databases/(default)/documents/users/$(uid)).data.role in ['editor', 'owner'];
      allow delete: if firestore.exists(/databases/other/documents/users/$(uid));
    }
  }
}`);
    const documents = { "users/u1/private/account": { joinedAt: new Date() }, "users/u1": { role: "editor" }, "users/u2": { role: "viewer" } };
    const asked = [];
    const reader = async (p) => {
      asked.push(p);
      return documents[p] ?? null;
    };
    const cases = [
      ["exists: the document is there", "get", "m/u1/a", user("u1"), reader, true],
      ["exists: it is not", "get", "m/u1/a", user("u2"), reader, false],
      ["exists: signed out (no uid to put in the path)", "get", "m/u1/a", null, reader, false],
      ["get: a field of the document, in a list", "create", "m/u1/a", user("u9"), reader, true],
      ["get: a value outside the list", "create", "m/u2/a", user("u9"), reader, false],
      ["get: no document denies", "create", "m/u3/a", user("u9"), reader, false],
      ["another database is never read", "delete", "m/u1/a", user("u1"), reader, false],
      ["no reader: nothing is read, everything denied", "get", "m/u1/a", user("u1"), null, false],
      ["a failing reader denies", "get", "m/u1/a", user("u1"), async () => { throw new Error("down"); }, false],
    ];
    for (const [what, method, name, auth, read, expected] of cases) {
      test(what, async () => {
        const request = { auth, resource: upload(1) };
        assert.equal(await reading.allows(method, bucket, name, request, null, read), expected);
      });
    }
    test("the path is built from the request's values", async () => {
      asked.length = 0;
      await reading.allows("get", bucket, "m/x/a", { auth: user("u1") }, null, reader);
      assert.deepEqual(asked, ["users/u1/private/account"]);
    });
  });

  const refused = [
    ["a function", "rules_version = '2'; service firebase.storage { match /b/{bucket}/o { function f() { return true; } } }"],
    ["a call of a function", "rules_version = '2'; service firebase.storage { match /b/{b}/o { allow read: if isOwner(); } }"],
    ["rules version 1", "rules_version = '1'; service firebase.storage { }"],
    ["no rules version", "service firebase.storage { }"],
    ["another service", "rules_version = '2'; service cloud.firestore { }"],
    ["an unknown method", "rules_version = '2'; service firebase.storage { match /b/{b}/o { allow read, upload; } }"],
    ["** before the end", "rules_version = '2'; service firebase.storage { match /b/{b}/o/{p=**}/x { allow read; } }"],
    ["an unterminated string", "rules_version = '2; service firebase.storage { }"],
    ["a bad document path", "rules_version = '2'; service firebase.storage { match /b/{b}/o { allow read: if firestore.exists(/a/$x/b); } }"],
  ];
  for (const [what, text] of refused) {
    test(`refuses to load ${what}`, () => assert.throws(() => new StorageRules(text), RulesError));
  }
});
