// The part of the Cloud Storage JSON API that the functions' Admin SDK uses on the local stand-in: listing
// objects by prefix and deleting one (bucket().deleteFiles({ prefix })), and storing one in a single
// multipart request (file.save(bytes, { resumable: false })). With a local storage host the SDK
// sends no credentials, as the Storage emulator expects; like that emulator, the stand-in takes these
// requests as the administrator's, which is why it listens on 127.0.0.1 only.
//
//   GET    /b/{bucket}/o?prefix=P[&pageToken=T][&maxResults=N]   (also under /storage/v1)
//   GET    /b/{bucket}/o/{name}[?alt=media]                       one object's metadata, or its bytes
//   DELETE /b/{bucket}/o/{name}
//   POST   /upload/storage/v1/b/{bucket}/o?uploadType=multipart&name=N   (metadata part, then the bytes)
import { createHash, randomUUID } from "node:crypto";
import { createReadStream } from "node:fs";
import fs from "node:fs/promises";
import path from "node:path";
import { pipeline } from "node:stream/promises";

const kPageSize = 1000;
const kUploadMostBytes = 32 * 1024 * 1024;

async function bodyOf(req, HttpError) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > kUploadMostBytes) throw new HttpError(413, "Upload too large.");
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

// The parts of a multipart/related body: each one's headers (lower-case names) and bytes.
function multipartParts(body, contentType, HttpError) {
  const boundary = /boundary="?([^";]+)"?/.exec(contentType ?? "")?.[1];
  if (!boundary) throw new HttpError(400, "A multipart upload needs a boundary.");
  const delimiter = Buffer.from(`--${boundary}`);
  const parts = [];
  let at = body.indexOf(delimiter);
  while (at !== -1) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === "--") break;
    const next = body.indexOf(delimiter, start);
    if (next === -1) break;
    const part = body.subarray(start + 2, next - 2); // after CRLF, before the CRLF ending the part
    const split = part.indexOf("\r\n\r\n");
    if (split === -1) throw new HttpError(400, "A part has no headers.");
    const headers = Object.fromEntries(part.subarray(0, split).toString("latin1").split("\r\n").map((line) => {
      const colon = line.indexOf(":");
      return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
    }));
    parts.push({ headers, bytes: part.subarray(split + 4) });
    at = next;
  }
  return parts;
}

async function multipartUpload({ req, res, url, store, bucket, send, HttpError }) {
  if (url.searchParams.get("uploadType") !== "multipart") throw new HttpError(400, "Only multipart uploads are served.");
  const parts = multipartParts(await bodyOf(req, HttpError), req.headers["content-type"], HttpError);
  if (parts.length !== 2) throw new HttpError(400, "A multipart upload has a metadata part and a media part.");
  let described;
  try {
    described = JSON.parse(parts[0].bytes.toString("utf8"));
  } catch {
    throw new HttpError(400, "The metadata part is not JSON.");
  }
  const name = url.searchParams.get("name") ?? described.name;
  if (typeof name !== "string" || !name || name.length > 1024) throw new HttpError(400, "The object needs a name.");
  const bytes = parts[1].bytes;
  const partFile = path.join(store.uploads, `${randomUUID()}.part`);
  await fs.writeFile(partFile, bytes);
  const now = new Date().toISOString();
  const generation = String(BigInt(Date.now()) * 1000n + BigInt(Math.floor(Math.random() * 1000)));
  const md5Hash = createHash("md5").update(bytes).digest("base64");
  const meta = {
    name, bucket, generation, metageneration: "1",
    contentType: described.contentType ?? parts[1].headers["content-type"] ?? "application/octet-stream",
    timeCreated: now, updated: now, storageClass: "STANDARD", size: String(bytes.length), md5Hash,
    contentEncoding: "identity", etag: createHash("sha256").update(generation + md5Hash).digest("base64url").slice(0, 22),
    downloadTokens: randomUUID(),
    ...(described.metadata && typeof described.metadata === "object" ? { metadata: described.metadata } : {}),
  };
  await store.put(bucket, name, partFile, meta);
  send(res, 200, { kind: "storage#object", id: `${bucket}/${name}/${generation}`, ...meta });
}

// True when the path is one of the JSON API's; the reply has then been sent (or an HttpError thrown).
export async function serveAdminApi({ req, res, url, store, config, send, HttpError }) {
  let segments = url.pathname.split("/").slice(1);
  const upload = segments[0] === "upload";
  if (upload || segments[0] === "download") segments = segments.slice(1);
  if (segments[0] === "storage" && segments[1] === "v1") segments = segments.slice(2);
  if (segments[0] !== "b" || segments[2] !== "o" || segments.length > 4) return false;
  let bucket;
  let name;
  try {
    bucket = decodeURIComponent(segments[1]);
    name = segments.length === 4 ? decodeURIComponent(segments[3]) : null;
  } catch {
    throw new HttpError(400, "Malformed path.");
  }
  if (bucket !== config.storageBucket) throw new HttpError(404, `Bucket ${bucket} does not exist.`);
  if (upload) {
    if (name !== null || req.method !== "POST") throw new HttpError(405, "Method not allowed.");
    await multipartUpload({ req, res, url, store, bucket, send, HttpError });
    return true;
  }
  req.resume();
  if (name === null && req.method === "GET") {
    const prefix = url.searchParams.get("prefix") ?? "";
    const names = (await store.names(bucket)).filter((n) => n.startsWith(prefix)).sort();
    const after = url.searchParams.get("pageToken");
    const size = Math.min(Number(url.searchParams.get("maxResults")) || kPageSize, kPageSize);
    const rest = after === null ? names : names.filter((n) => n > after);
    const page = rest.slice(0, size);
    const items = [];
    for (const n of page) {
      const meta = await store.metadata(bucket, n);
      if (meta) items.push({ kind: "storage#object", id: `${bucket}/${n}/${meta.generation}`, ...meta });
    }
    const body = { kind: "storage#objects", items };
    if (rest.length > page.length) body.nextPageToken = page[page.length - 1];
    send(res, 200, body);
    return true;
  }
  if (name !== null && req.method === "GET") {
    const meta = await store.metadata(bucket, name);
    if (!meta) throw new HttpError(404, "No such object.");
    if (url.searchParams.get("alt") !== "media") {
      send(res, 200, { kind: "storage#object", id: `${bucket}/${name}/${meta.generation}`, ...meta });
      return true;
    }
    res.writeHead(200, { "content-type": meta.contentType || "application/octet-stream", "content-length": meta.size });
    await pipeline(createReadStream(store.blobPath(bucket, name)), res);
    return true;
  }
  if (name !== null && req.method === "DELETE") {
    if (!(await store.metadata(bucket, name))) throw new HttpError(404, "No such object.");
    await store.remove(bucket, name);
    res.writeHead(204).end();
    return true;
  }
  throw new HttpError(405, "Method not allowed.");
}
