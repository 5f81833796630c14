// The stand-in for the People API's connections listing, for the accounts this stand-in signs in:
//
//   GET  /v1/people/me/connections   personFields, pageSize (1..1000, default 100), pageToken, sources;
//                                    Authorization: Bearer <an access token this stand-in issued with the
//                                    contacts.readonly scope>   -> { connections, nextPageToken?, totalPeople }
//   POST /emulator/v1/address-book   { email, connections: [person, ...] } with "Bearer owner": sets the
//                                    account's address book (tests and trying the feature here)
//
// Address books start from address_books.json (account e-mail -> list of people) and live in memory.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const kContactsScope = "https://www.googleapis.com/auth/contacts.readonly";
const kMaxPageSize = 1000;

function initialBooks() {
  try {
    const file = path.join(path.dirname(fileURLToPath(import.meta.url)), "address_books.json");
    return new Map(Object.entries(JSON.parse(fs.readFileSync(file, "utf8"))));
  } catch {
    return new Map();
  }
}

export class PeopleStandIn {
  constructor() {
    this.books = initialBooks();
    this.tokens = new Map(); // access token -> { email, scope, expiresAt }
  }

  // Called for every access token the token endpoint hands out.
  issued(accessToken, email, scope, lifetimeSeconds) {
    this.tokens.set(accessToken, { email, scope, expiresAt: Date.now() + lifetimeSeconds * 1000 });
  }

  // True when the request was one of this stand-in's.
  handles(url) {
    return url.pathname === "/v1/people/me/connections" || url.pathname === "/emulator/v1/address-book";
  }

  async handle(req, res, url, reply) {
    if (url.pathname === "/emulator/v1/address-book" && req.method === "POST") {
      if (req.headers.authorization !== "Bearer owner") return reply(res, 401, { error: { code: 401, status: "UNAUTHENTICATED" } });
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const body = JSON.parse(Buffer.concat(chunks).toString("utf8") || "{}");
      if (typeof body.email !== "string" || !Array.isArray(body.connections)) {
        return reply(res, 400, { error: { code: 400, status: "INVALID_ARGUMENT" } });
      }
      this.books.set(body.email.toLowerCase(), body.connections);
      return reply(res, 200, { ok: true });
    }
    if (url.pathname !== "/v1/people/me/connections" || req.method !== "GET") {
      req.resume();
      return reply(res, 404, { error: { code: 404, status: "NOT_FOUND" } });
    }
    const token = (req.headers.authorization ?? "").replace(/^Bearer /, "");
    const grant = this.tokens.get(token);
    if (!grant || grant.expiresAt <= Date.now()) {
      return reply(res, 401, { error: { code: 401, message: "Request had invalid authentication credentials.", status: "UNAUTHENTICATED" } });
    }
    if (!grant.scope.includes(kContactsScope)) {
      return reply(res, 403, { error: { code: 403, message: "Request had insufficient authentication scopes.", status: "PERMISSION_DENIED" } });
    }
    const q = url.searchParams;
    const size = Math.min(kMaxPageSize, Math.max(1, Number(q.get("pageSize") ?? 100) || 100));
    const start = q.has("pageToken") ? Number.parseInt(Buffer.from(q.get("pageToken"), "base64url").toString("utf8"), 10) : 0;
    const book = this.books.get(grant.email) ?? [];
    if (!Number.isSafeInteger(start) || start < 0 || start > book.length) {
      return reply(res, 400, { error: { code: 400, message: "Invalid page token.", status: "INVALID_ARGUMENT" } });
    }
    const page = book.slice(start, start + size);
    const next = start + size < book.length ? Buffer.from(String(start + size)).toString("base64url") : undefined;
    return reply(res, 200, { connections: page, ...(next ? { nextPageToken: next } : {}), totalPeople: book.length, totalItems: book.length });
  }
}
