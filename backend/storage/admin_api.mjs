// The part of the Cloud Storage JSON API that the functions' Admin SDK uses on the local stand-in: listing
// objects by prefix and deleting one (bucket().deleteFiles({ prefix })). With a local storage host the SDK
// sends no credentials, as the Storage emulator expects; like that emulator, the stand-in takes these
// requests as the administrator's, which is why it listens on 127.0.0.1 only.
//
//   GET    /b/{bucket}/o?prefix=P[&pageToken=T][&maxResults=N]   (also under /storage/v1)
//   DELETE /b/{bucket}/o/{name}
const kPageSize = 1000;

// True when the path is one of the JSON API's; the reply has then been sent (or an HttpError thrown).
export async function serveAdminApi({ req, res, url, store, config, send, HttpError }) {
  let segments = url.pathname.split("/").slice(1);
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
  if (name !== null && req.method === "DELETE") {
    if (!(await store.metadata(bucket, name))) throw new HttpError(404, "No such object.");
    await store.remove(bucket, name);
    res.writeHead(204).end();
    return true;
  }
  throw new HttpError(405, "Method not allowed.");
}
