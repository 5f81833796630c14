// The local stand-in for the storage service: the REST v0 exchange the client speaks (resumable uploads,
// object metadata with download tokens, downloads by token, deletes), with storage.rules enforced by our own
// check. Objects live on disk under the data folder, so they survive restarts like the emulators' data.
//
//   node server.mjs --config FILE --data DIR --rules FILE
//
// Identity: "Authorization: Firebase <ID token>" (or "Bearer <ID token>") is checked against the
// Authentication emulator; "Bearer owner" is the emulators' administrator credential and passes every rule.
// The functions' Admin SDK lists and deletes through the JSON API subset of admin_api.mjs.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { createReadStream, createWriteStream } from "node:fs";
import fs from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { pipeline } from "node:stream/promises";
import { parseArgs } from "node:util";

import { serveAdminApi } from "./admin_api.mjs";
import { documentReader } from "./documents.mjs";
import { StorageRules } from "./rules.mjs";

const kMaxObjectBytes = 5 * 1024 * 1024 * 1024;
const kMaxMetadataBytes = 64 * 1024;
const kSessionLifetimeMs = 7 * 24 * 3600 * 1000;

class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

// ---- identity ----

function decodeJwtPayload(token) {
  const parts = token.split(".");
  if (parts.length < 2) return null;
  try {
    return JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
  } catch {
    return null;
  }
}

class Identity {
  constructor(config) {
    this.projectId = config.projectId;
    this.authBase = `http://${config.host}:${config.ports.auth}`;
  }

  // null (no credentials), { owner: true }, or { uid, token }; a credential that does not check out throws 401.
  async of(req) {
    const header = req.headers.authorization;
    if (!header) return null;
    const match = /^(Firebase|Bearer)\s+(\S+)$/i.exec(header);
    if (!match) throw new HttpError(401, "Malformed Authorization header.");
    const token = match[2];
    if (match[1].toLowerCase() === "bearer" && token === "owner") return { owner: true };
    const claims = decodeJwtPayload(token);
    const now = Date.now() / 1000;
    if (!claims || typeof claims.sub !== "string" || !claims.sub || claims.aud !== this.projectId ||
        claims.iss !== `https://securetoken.google.com/${this.projectId}` || !(claims.exp > now)) {
      throw new HttpError(401, "Invalid or expired ID token.");
    }
    // The Authentication emulator knows whether the token's account still exists (deleted, wiped).
    let reply;
    try {
      reply = await fetch(`${this.authBase}/identitytoolkit.googleapis.com/v1/accounts:lookup?key=local`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ idToken: token }),
        signal: AbortSignal.timeout(5000),
      });
    } catch {
      throw new HttpError(503, "The Authentication emulator is not reachable.");
    }
    const body = await reply.json().catch(() => ({}));
    const user = reply.ok && Array.isArray(body.users) ? body.users[0] : null;
    if (!user || user.localId !== claims.sub || user.disabled) throw new HttpError(401, "Unknown account.");
    return { uid: claims.sub, token: claims };
  }
}

// ---- object store ----

class Store {
  constructor(dataDir) {
    this.objects = path.join(dataDir, "objects");
    this.uploads = path.join(dataDir, "uploads");
  }

  async init() {
    await fs.mkdir(this.objects, { recursive: true });
    await fs.mkdir(this.uploads, { recursive: true });
  }

  dirOf(bucket, name) {
    return path.join(this.objects, createHash("sha256").update(`${bucket}\n${name}`).digest("hex"));
  }

  async metadata(bucket, name) {
    try {
      return JSON.parse(await fs.readFile(path.join(this.dirOf(bucket, name), "meta.json"), "utf8"));
    } catch (e) {
      if (e.code === "ENOENT") return null;
      throw e;
    }
  }

  blobPath(bucket, name) {
    return path.join(this.dirOf(bucket, name), "blob");
  }

  // Moves a finished upload into place; the blob is renamed before the metadata, so a reader that finds the
  // metadata always finds its bytes.
  async put(bucket, name, partFile, metadata) {
    const dir = this.dirOf(bucket, name);
    await fs.mkdir(dir, { recursive: true });
    await fs.rename(partFile, path.join(dir, "blob"));
    const tmp = path.join(dir, `meta.json.${randomUUID()}`);
    await fs.writeFile(tmp, JSON.stringify(metadata));
    await fs.rename(tmp, path.join(dir, "meta.json"));
  }

  // The names of the bucket's objects.
  async names(bucket) {
    const out = [];
    for (const dir of await fs.readdir(this.objects)) {
      try {
        const meta = JSON.parse(await fs.readFile(path.join(this.objects, dir, "meta.json"), "utf8"));
        if (meta.bucket === bucket) out.push(meta.name);
      } catch (e) {
        if (e.code !== "ENOENT") throw e;
      }
    }
    return out;
  }

  async remove(bucket, name) {
    await fs.rm(this.dirOf(bucket, name), { recursive: true, force: true });
  }

  async wipe() {
    await fs.rm(this.objects, { recursive: true, force: true });
    await fs.rm(this.uploads, { recursive: true, force: true });
    await this.init();
  }
}

// ---- helpers ----

function validObjectName(name) {
  return typeof name === "string" && name.length > 0 && Buffer.byteLength(name, "utf8") <= 1024 &&
    !/[\u0000-\u001f\u007f]/.test(name) && name !== "." && name !== "..";
}

async function readJsonBody(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > kMaxMetadataBytes) throw new HttpError(413, "Metadata too large.");
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString("utf8");
  if (!text.trim()) return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new HttpError(400, "Metadata is not valid JSON.");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new HttpError(400, "Metadata must be a JSON object.");
  }
  return value;
}

function decimal(text, what) {
  if (typeof text !== "string" || !/^\d{1,16}$/.test(text)) throw new HttpError(400, `${what} must be a decimal number.`);
  return Number(text);
}

function customMetadata(value) {
  if (value === undefined || value === null) return {};
  if (typeof value !== "object" || Array.isArray(value)) throw new HttpError(400, "metadata must be an object.");
  const out = {};
  for (const [k, v] of Object.entries(value)) {
    if (typeof v !== "string") throw new HttpError(400, `metadata.${k} must be text.`);
    out[k] = v;
  }
  return out;
}

// The rules' view of an object.
function ruleResource(meta) {
  return meta && {
    name: meta.name, bucket: meta.bucket, size: Number(meta.size), contentType: meta.contentType ?? "",
    contentDisposition: meta.contentDisposition ?? "", metadata: meta.metadata ?? {},
    timeCreated: new Date(meta.timeCreated), updated: new Date(meta.updated), md5Hash: meta.md5Hash,
    generation: meta.generation, metageneration: meta.metageneration,
  };
}

function ruleAuth(identity) {
  return identity && !identity.owner ? { uid: identity.uid, token: identity.token } : null;
}

function send(res, status, body, headers = {}) {
  const text = body === undefined ? "" : JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    ...(body === undefined ? {} : { "content-type": "application/json; charset=utf-8" }),
    "content-length": Buffer.byteLength(text),
  });
  res.end(text);
}

// ---- the service ----

class StorageService {
  constructor(config, store, rules, identity) {
    this.config = config;
    this.store = store;
    this.rules = rules;
    this.identity = identity;
    this.origin = `http://${config.host}:${config.ports.storage}`;
    this.sessions = new Map();
    this.readDocument = documentReader(config);
  }

  async check(method, bucket, name, identity, resource, requestResource) {
    if (identity?.owner) return;
    const allowed = await this.rules.allows(method, bucket, name,
      { auth: ruleAuth(identity), resource: requestResource }, ruleResource(resource), this.readDocument);
    if (!allowed) {
      throw new HttpError(identity ? 403 : 401, identity ? "Permission denied." : "Sign in first.");
    }
  }

  checkBucket(bucket) {
    if (bucket !== this.config.storageBucket) throw new HttpError(404, `Bucket ${bucket} does not exist.`);
  }

  async handle(req, res) {
    const url = new URL(req.url, this.origin);
    if (url.pathname === "/emulator/v1/health" && req.method === "GET") {
      return send(res, 200, { ok: true, sessions: this.sessions.size });
    }
    if (url.pathname === "/emulator/v1/reset" && req.method === "POST") {
      const identity = await this.identity.of(req);
      if (!identity?.owner) throw new HttpError(403, "Only the administrator credential may reset storage.");
      for (const s of this.sessions.values()) await fs.rm(s.partFile, { force: true });
      this.sessions.clear();
      await this.store.wipe();
      return send(res, 200, {});
    }
    if (await serveAdminApi({ req, res, url, store: this.store, config: this.config, send, HttpError })) return;
    const segments = url.pathname.split("/").slice(1);
    // /v0/b/{bucket}/o  or  /v0/b/{bucket}/o/{object, one %2F-encoded segment}
    if (segments[0] !== "v0" || segments[1] !== "b" || segments[3] !== "o" || segments.length > 5) {
      throw new HttpError(404, "Not found.");
    }
    let bucket;
    let name;
    try {
      bucket = decodeURIComponent(segments[2]);
      name = segments.length === 5 ? decodeURIComponent(segments[4]) : null;
    } catch {
      throw new HttpError(400, "Malformed path.");
    }
    this.checkBucket(bucket);
    const identity = await this.identity.of(req);

    if (name === null) {
      if (req.method !== "POST") throw new HttpError(405, "Method not allowed.");
      if (url.searchParams.has("upload_id")) return this.continueUpload(req, res, url, bucket, identity);
      return this.startUpload(req, res, url, bucket, identity);
    }
    if (!validObjectName(name)) throw new HttpError(400, "Invalid object name.");
    if (req.method === "GET") return this.get(req, res, url, bucket, name, identity);
    if (req.method === "DELETE") {
      const meta = await this.store.metadata(bucket, name);
      await this.check("delete", bucket, name, identity, meta, null);
      if (!meta) throw new HttpError(404, "Object not found.");
      await this.store.remove(bucket, name);
      res.writeHead(204).end();
      return;
    }
    throw new HttpError(405, "Method not allowed.");
  }

  async get(req, res, url, bucket, name, identity) {
    const meta = await this.store.metadata(bucket, name);
    const media = url.searchParams.get("alt") === "media";
    const token = url.searchParams.get("token");
    if (media && token !== null) {
      // A download address carries its own credential and passes no rule.
      if (!meta) throw new HttpError(404, "Object not found.");
      if (!meta.downloadTokens.split(",").includes(token)) throw new HttpError(403, "Permission denied.");
    } else {
      await this.check("get", bucket, name, identity, meta, null);
      if (!meta) throw new HttpError(404, "Object not found.");
    }
    if (!media) return send(res, 200, meta);

    const size = Number(meta.size);
    const headers = {
      "content-type": meta.contentType || "application/octet-stream",
      "accept-ranges": "bytes",
      etag: meta.etag,
      ...(meta.contentDisposition ? { "content-disposition": meta.contentDisposition } : {}),
    };
    let start = 0;
    let end = size - 1;
    let status = 200;
    const range = req.headers.range && /^bytes=(\d*)-(\d*)$/.exec(req.headers.range);
    if (range && (range[1] || range[2])) {
      if (range[1]) {
        start = Number(range[1]);
        end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      } else {
        start = Math.max(0, size - Number(range[2]));
      }
      if (start > end || start >= size) {
        throw new HttpError(416, "Range not satisfiable.", { "content-range": `bytes */${size}` });
      }
      status = 206;
      headers["content-range"] = `bytes ${start}-${end}/${size}`;
    }
    headers["content-length"] = size === 0 ? 0 : end - start + 1;
    res.writeHead(status, headers);
    if (size === 0 || req.method === "HEAD") return res.end();
    await pipeline(createReadStream(this.store.blobPath(bucket, name), { start, end }), res);
  }

  async startUpload(req, res, url, bucket, identity) {
    const protocol = (req.headers["x-goog-upload-protocol"] ?? "").toLowerCase();
    const command = (req.headers["x-goog-upload-command"] ?? "").toLowerCase();
    if (protocol !== "resumable" || command !== "start") {
      throw new HttpError(501, "Only resumable uploads are served here.");
    }
    const body = await readJsonBody(req);
    const name = url.searchParams.get("name") ?? body.name;
    if (!validObjectName(name)) throw new HttpError(400, "Invalid object name.");
    if (body.name !== undefined && body.name !== name) throw new HttpError(400, "name differs from the query.");
    const declared = req.headers["x-goog-upload-header-content-length"];
    const size = declared === undefined ? null : decimal(declared, "X-Goog-Upload-Header-Content-Length");
    if (size !== null && size > kMaxObjectBytes) throw new HttpError(413, "Object too large.");
    if (body.size !== undefined && size !== null && String(body.size) !== String(size)) {
      throw new HttpError(400, "size differs from X-Goog-Upload-Header-Content-Length.");
    }
    const contentType = req.headers["x-goog-upload-header-content-type"] ?? body.contentType ??
      "application/octet-stream";
    if (typeof contentType !== "string") throw new HttpError(400, "contentType must be text.");
    if (body.contentDisposition !== undefined && typeof body.contentDisposition !== "string") {
      throw new HttpError(400, "contentDisposition must be text.");
    }
    const session = {
      id: randomBytes(24).toString("base64url"),
      bucket,
      name,
      owner: identity?.owner ? "owner" : identity?.uid ?? null,
      size,
      contentType,
      contentDisposition: body.contentDisposition,
      metadata: customMetadata(body.metadata),
      received: 0,
      partFile: path.join(this.store.uploads, `${randomUUID()}.part`),
      md5: createHash("md5"),
      busy: false,
      createdAt: Date.now(),
    };
    const existing = await this.store.metadata(bucket, name);
    await this.check(existing ? "update" : "create", bucket, name, identity, existing, this.requestResource(session, size ?? 0));
    await fs.writeFile(session.partFile, Buffer.alloc(0));
    this.sessions.set(session.id, session);
    const sessionUrl = new URL(`/v0/b/${encodeURIComponent(bucket)}/o`, this.origin);
    sessionUrl.searchParams.set("name", name);
    sessionUrl.searchParams.set("upload_id", session.id);
    sessionUrl.searchParams.set("upload_protocol", "resumable");
    send(res, 200, undefined, {
      "x-goog-upload-status": "active",
      "x-goog-upload-url": sessionUrl.toString(),
      "x-goog-upload-chunk-granularity": "262144",
    });
  }

  requestResource(session, size) {
    return {
      name: session.name, bucket: session.bucket, size, contentType: session.contentType,
      contentDisposition: session.contentDisposition ?? "", metadata: session.metadata,
    };
  }

  async continueUpload(req, res, url, bucket, identity) {
    const session = this.sessions.get(url.searchParams.get("upload_id"));
    if (!session || session.bucket !== bucket) {
      req.resume();
      throw new HttpError(404, "No such upload session.");
    }
    if (Date.now() - session.createdAt > kSessionLifetimeMs) {
      req.resume();
      await this.drop(session);
      throw new HttpError(404, "The upload session has expired.");
    }
    // A session belongs to whoever started it; its address alone is not a credential.
    const who = identity?.owner ? "owner" : identity?.uid ?? null;
    if (who !== session.owner) {
      req.resume();
      throw new HttpError(identity ? 403 : 401, "This upload belongs to someone else.");
    }
    const commands = (req.headers["x-goog-upload-command"] ?? "").toLowerCase().split(",").map((c) => c.trim());
    const active = (extra = {}) => ({
      "x-goog-upload-status": "active", "x-goog-upload-size-received": String(session.received), ...extra,
    });
    if (commands.length === 1 && commands[0] === "query") {
      req.resume();
      return send(res, 200, undefined, active());
    }
    if (commands.length === 1 && commands[0] === "cancel") {
      req.resume();
      await this.drop(session);
      return send(res, 200, undefined, { "x-goog-upload-status": "cancelled" });
    }
    const upload = commands.includes("upload");
    const finalize = commands.includes("finalize");
    if (!(upload || finalize) || commands.some((c) => c !== "upload" && c !== "finalize")) {
      req.resume();
      throw new HttpError(400, "Unknown X-Goog-Upload-Command.", active());
    }
    if (session.busy) {
      req.resume();
      throw new HttpError(409, "Another chunk of this upload is in flight.", active());
    }
    session.busy = true;
    try {
      if (upload) await this.appendChunk(req, session, active);
      else req.resume();
      if (!finalize) return send(res, 200, undefined, active());
      return await this.finish(res, session, identity, active);
    } finally {
      session.busy = false;
    }
  }

  // Appends one chunk. A chunk at any offset other than the bytes received so far is refused whole: appending
  // it would corrupt the object, and the client learns the right offset from the reply.
  async appendChunk(req, session, active) {
    const offset = decimal(req.headers["x-goog-upload-offset"], "X-Goog-Upload-Offset");
    if (offset !== session.received) {
      req.resume();
      throw new HttpError(400, `Chunk at offset ${offset}, expected ${session.received}.`, active());
    }
    const lengthHeader = req.headers["content-length"];
    if (lengthHeader === undefined) {
      req.resume();
      throw new HttpError(411, "Content-Length is required.", active());
    }
    const length = decimal(lengthHeader, "Content-Length");
    const limit = session.size ?? kMaxObjectBytes;
    if (offset + length > limit) {
      req.resume();
      throw new HttpError(400, `Chunk runs past the declared size ${limit}.`, active());
    }
    const out = createWriteStream(session.partFile, { flags: "a" });
    let written = 0;
    const hash = session.md5.copy();
    try {
      await pipeline(req, async function* (source) {
        for await (const chunk of source) {
          written += chunk.length;
          if (written > length) throw new HttpError(400, "Body longer than Content-Length.");
          hash.update(chunk);
          yield chunk;
        }
      }, out);
    } catch (e) {
      await fs.truncate(session.partFile, session.received).catch(() => {});
      throw e instanceof HttpError ? new HttpError(e.status, e.message, active()) : e;
    }
    if (written !== length) {
      await fs.truncate(session.partFile, session.received);
      throw new HttpError(400, "Body shorter than Content-Length.", active());
    }
    session.md5 = hash;
    session.received += written;
  }

  async finish(res, session, identity, active) {
    if (session.size !== null && session.received !== session.size) {
      throw new HttpError(400, `Finalized at ${session.received} of ${session.size} bytes.`, active());
    }
    const existing = await this.store.metadata(session.bucket, session.name);
    await this.check(existing ? "update" : "create", session.bucket, session.name, identity, existing,
      this.requestResource(session, session.received));
    const now = new Date().toISOString();
    const generation = String(BigInt(Date.now()) * 1000n + BigInt(Math.floor(Math.random() * 1000)));
    const md5Hash = session.md5.digest("base64");
    const meta = {
      name: session.name,
      bucket: session.bucket,
      generation,
      metageneration: "1",
      contentType: session.contentType,
      timeCreated: now,
      updated: now,
      storageClass: "STANDARD",
      size: String(session.received),
      md5Hash,
      contentEncoding: "identity",
      ...(session.contentDisposition ? { contentDisposition: session.contentDisposition } : {}),
      etag: createHash("sha256").update(generation + md5Hash).digest("base64url").slice(0, 22),
      downloadTokens: randomUUID(),
      ...(Object.keys(session.metadata).length ? { metadata: session.metadata } : {}),
    };
    await this.store.put(session.bucket, session.name, session.partFile, meta);
    this.sessions.delete(session.id);
    send(res, 200, meta, { "x-goog-upload-status": "final", "x-goog-upload-size-received": meta.size });
  }

  async drop(session) {
    this.sessions.delete(session.id);
    await fs.rm(session.partFile, { force: true });
  }
}

// ---- main ----

async function main() {
  const { values } = parseArgs({
    options: { config: { type: "string" }, data: { type: "string" }, rules: { type: "string" } },
  });
  if (!values.config || !values.data || !values.rules) {
    console.error("usage: server.mjs --config FILE --data DIR --rules FILE");
    process.exit(2);
  }
  const config = JSON.parse(await fs.readFile(values.config, "utf8"));
  const rules = new StorageRules(await fs.readFile(values.rules, "utf8"));
  const store = new Store(values.data);
  await store.init();
  // Upload sessions live in memory; their leftovers from an earlier run are of no use.
  for (const f of await fs.readdir(store.uploads)) await fs.rm(path.join(store.uploads, f), { force: true });
  const service = new StorageService(config, store, rules, new Identity(config));

  const server = http.createServer((req, res) => {
    service.handle(req, res).catch((e) => {
      const status = e instanceof HttpError ? e.status : 500;
      if (!(e instanceof HttpError)) console.error(e);
      if (res.headersSent) {
        res.destroy();
        return;
      }
      send(res, status, { error: { code: status, message: e instanceof HttpError ? e.message : "Internal error." } },
        e.headers ?? {});
    });
  });
  server.on("error", (e) => {
    console.error(e.code === "EADDRINUSE"
      ? `storage: port ${config.ports.storage} on ${config.host} is already in use`
      : `storage: ${e.message}`);
    process.exit(1);
  });
  server.listen(config.ports.storage, config.host, () => {
    console.log(`storage: serving bucket ${config.storageBucket} on http://${config.host}:${config.ports.storage}`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((e) => {
  console.error(`storage: ${e.message}`);
  process.exit(1);
});
