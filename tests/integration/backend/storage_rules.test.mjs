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
  test("the project's own rules load and refuse everything", () => {
    const own = new StorageRules(fs.readFileSync(path.join(here, "../../../backend/storage.rules"), "utf8"));
    for (const method of ["get", "list", "create", "update", "delete"]) {
      assert.equal(own.allows(method, bucket, "users/u1/avatar/a.jpg", { auth: user("u1") }, null), false, method);
    }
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
    test(what, () => assert.equal(rules.allows(method, bucket, name, request, null), expected));
  }

  test("delete reads the stored object, not the request", () => {
    const stored = { name: "users/u1/avatar/a.jpg", size: 10, contentType: "image/jpeg", metadata: {} };
    assert.equal(rules.allows("delete", bucket, "users/u1/avatar/a.jpg", { auth: user("u1") }, stored), true);
    assert.equal(rules.allows("delete", bucket, "users/u1/avatar/a.jpg", { auth: null }, stored), false);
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
  ];
  for (const [what, text] of refused) {
    test(`refuses to load ${what}`, () => assert.throws(() => new StorageRules(text), RulesError));
  }
});
