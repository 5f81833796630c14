// Test-side access to the running local backend for the Node tests (the C++ tests have local_backend.h):
// the configuration named by LARKSPAN_BACKEND_CONFIG, accounts, documents, objects and callables.
import { execFile } from "node:child_process";
import fs from "node:fs";
import { promisify } from "node:util";

import { readReply } from "../../../../backend/scripts/lib/http.mjs";
import { plainValue as fromValue } from "../../../../backend/storage/documents.mjs";

const configFile = process.env.LARKSPAN_BACKEND_CONFIG;
if (!configFile) throw new Error("LARKSPAN_BACKEND_CONFIG names no configuration; run under ctest");
export const config = JSON.parse(fs.readFileSync(configFile, "utf8"));

const at = (port) => `http://${config.host}:${port}`;
const project = config.projectId;
export const urls = {
  auth: at(config.ports.auth),
  documents: `${at(config.ports.firestore)}/v1/projects/${project}/databases/(default)/documents`,
  functions: `${at(config.ports.functions)}/${project}/${config.region}`,
  storage: at(config.ports.storage),
  google: at(config.ports.google),
};
export const owner = { authorization: "Bearer owner" };

export async function send(url, { method = "GET", headers = {}, body, form } = {}) {
  const init = { method, headers: { ...headers }, redirect: "manual", signal: AbortSignal.timeout(30000) };
  if (form !== undefined) {
    init.headers["content-type"] = "application/x-www-form-urlencoded";
    init.body = new URLSearchParams(form).toString();
  } else if (body !== undefined) {
    if (typeof body === "string" || body instanceof Uint8Array) {
      init.body = body;
    } else {
      init.headers["content-type"] = "application/json";
      init.body = JSON.stringify(body);
    }
  }
  return readReply(await fetch(url, init));
}

// Empties documents, accounts and objects. A trigger of the test before may still hold a document's lock,
// which makes the emptying fail with 409 for a moment; it is asked again then.
export async function wipe() {
  for (const [url, method] of [[`${at(config.ports.firestore)}/emulator/v1/projects/${project}/databases/(default)/documents`, "DELETE"],
    [`${urls.auth}/emulator/v1/projects/${project}/accounts`, "DELETE"], [`${urls.storage}/emulator/v1/reset`, "POST"]]) {
    let r = await send(url, { method, headers: owner });
    for (let attempt = 1; r.status === 409 && attempt < 10; attempt++) {
      await new Promise((resolve) => setTimeout(resolve, 300));
      r = await send(url, { method, headers: owner });
    }
    if (r.status !== 200) throw new Error(`wipe ${url}: ${r.status} ${r.text}`);
  }
}

const identity = (path) => `${urls.auth}/identitytoolkit.googleapis.com/v1/${path}?key=local`;

function account(reply) {
  if (reply.status !== 200) throw new Error(`sign-in failed: ${reply.status} ${reply.text}`);
  return { uid: reply.json.localId, idToken: reply.json.idToken, refreshToken: reply.json.refreshToken, email: reply.json.email };
}

export async function signUp(email, password = "correct-horse-7") {
  return account(await send(identity("accounts:signUp"), { method: "POST", body: { email, password, returnSecureToken: true } }));
}

export async function signIn(email, password = "correct-horse-7") {
  return account(await send(identity("accounts:signInWithPassword"), { method: "POST", body: { email, password, returnSecureToken: true } }));
}

export async function signInWithGoogle(googleIdToken) {
  const reply = await send(identity("accounts:signInWithIdp"), {
    method: "POST",
    body: { postBody: `id_token=${encodeURIComponent(googleIdToken)}&providerId=google.com`, requestUri: "http://localhost", returnSecureToken: true },
  });
  return { ...account(reply), answer: reply.json };
}

export async function updateAccount(uid, fields) {
  const r = await send(`${urls.auth}/identitytoolkit.googleapis.com/v1/projects/${project}/accounts:update`,
    { method: "POST", headers: owner, body: { localId: uid, ...fields } });
  if (r.status !== 200) throw new Error(`update ${uid}: ${r.status} ${r.text}`);
}

export async function lookup(uid) {
  const r = await send(`${urls.auth}/identitytoolkit.googleapis.com/v1/projects/${project}/accounts:lookup`,
    { method: "POST", headers: owner, body: { localId: [uid] } });
  return r.json?.users?.[0] ?? null;
}

// A verified member: an e-mail account with a confirmed address and a membership record, signed in again
// so that its token carries email_verified.
export async function member(email) {
  const created = await signUp(email);
  await updateAccount(created.uid, { emailVerified: true });
  await writeDocument(`users/${created.uid}/private/account`, { joinedAt: new Date() });
  return signIn(email);
}

// Plain values to and from the document database's REST form.
export function toValue(v) {
  if (v === null) return { nullValue: null };
  if (v instanceof Date) return { timestampValue: v.toISOString() };
  if (typeof v === "boolean") return { booleanValue: v };
  if (typeof v === "number") return Number.isInteger(v) ? { integerValue: String(v) } : { doubleValue: v };
  if (typeof v === "string") return { stringValue: v };
  if (Array.isArray(v)) return { arrayValue: { values: v.map(toValue) } };
  return { mapValue: { fields: toFields(v) } };
}

export function toFields(object) {
  return Object.fromEntries(Object.entries(object).map(([k, v]) => [k, toValue(v)]));
}

const bearer = (idToken) => (idToken ? { authorization: `Bearer ${idToken}` } : {});

export async function writeDocument(path, data, idToken = null) {
  const r = await send(`${urls.documents}/${path}`, { method: "PATCH", headers: idToken ? bearer(idToken) : owner, body: { fields: toFields(data) } });
  if (!idToken && r.status !== 200) throw new Error(`write ${path}: ${r.status} ${r.text}`);
  return r;
}

// A client's write through commit, as the SDK makes it: the fields, an optional update mask, and
// transforms (createdAt set to the server's time).
export async function commit(idToken, path, data, { mask = null, serverTime = [], exists = null } = {}) {
  const write = {
    update: { name: `projects/${project}/databases/(default)/documents/${path}`, fields: toFields(data) },
    ...(mask ? { updateMask: { fieldPaths: mask } } : {}),
    ...(serverTime.length ? { updateTransforms: serverTime.map((f) => ({ fieldPath: f, setToServerValue: "REQUEST_TIME" })) } : {}),
    ...(exists === null ? {} : { currentDocument: { exists } }),
  };
  return send(`${urls.documents}:commit`, { method: "POST", headers: bearer(idToken), body: { writes: [write] } });
}

// The document's fields as plain values, or null; owner credentials unless a token is given.
export async function readDocument(path, idToken = null) {
  const r = await send(`${urls.documents}/${path}`, { headers: idToken ? bearer(idToken) : owner });
  if (r.status === 404) return null;
  if (r.status !== 200) return { status: r.status };
  return Object.fromEntries(Object.entries(r.json.fields ?? {}).map(([k, v]) => [k, fromValue(v)]));
}

export async function call(name, data = {}, idToken = null) {
  const r = await send(`${urls.functions}/${name}`, { method: "POST", headers: bearer(idToken), body: { data } });
  return { status: r.status, result: r.json?.result, error: r.json?.error, reason: r.json?.error?.details?.reason, code: r.json?.error?.status };
}

// A resumable upload in one chunk as the given account (null: signed out; by default the administrator);
// gives the final reply's status.
export async function upload(name, bytes, contentType, idToken = undefined) {
  const auth = idToken === undefined ? owner : idToken === null ? {} : { authorization: `Firebase ${idToken}` };
  const bucket = encodeURIComponent(config.storageBucket);
  const started = await send(`${urls.storage}/v0/b/${bucket}/o?name=${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { ...auth, "x-goog-upload-protocol": "resumable", "x-goog-upload-command": "start",
      "x-goog-upload-header-content-length": String(bytes.length), "x-goog-upload-header-content-type": contentType },
    body: { name, contentType },
  });
  if (started.status !== 200) return started.status;
  const done = await send(started.headers.get("x-goog-upload-url"), {
    method: "POST", headers: { ...auth, "x-goog-upload-command": "upload, finalize", "x-goog-upload-offset": "0" }, body: bytes,
  });
  return done.status;
}

export function objectUrl(name) {
  return `${urls.storage}/v0/b/${encodeURIComponent(config.storageBucket)}/o/${encodeURIComponent(name)}`;
}

// Runs scripts/backend against the instance; gives its exit code and output.
export async function backendScript(...args) {
  try {
    const { stdout, stderr } = await promisify(execFile)(process.env.LARKSPAN_BACKEND_SCRIPT,
      ["--config", configFile, "--state", process.env.LARKSPAN_BACKEND_STATE, ...args], { timeout: 60000 });
    return { code: 0, stdout, stderr };
  } catch (e) {
    return { code: e.code ?? 1, stdout: e.stdout ?? "", stderr: e.stderr ?? "" };
  }
}

// An ID token like the given one, with its claims changed (the emulators accept unsigned tokens).
export function withClaims(idToken, change) {
  const [header, payload] = idToken.split(".");
  const claims = { ...JSON.parse(Buffer.from(payload, "base64url").toString("utf8")), ...change };
  return `${header}.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.`;
}
