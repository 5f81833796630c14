// The local stand-in for Google's OAuth 2.0 service for installed applications: the authorization endpoint
// (a page on which to choose or type a test account) and the token endpoint, with PKCE (S256), for the
// desktop client's loopback flow. Its ID tokens are accepted by the Authentication emulator's
// signInWithIdp, which reads their claims without checking a signature.
//
//   node server.mjs --config FILE
//
//   GET  /o/oauth2/v2/auth   client_id, redirect_uri, response_type=code, scope, code_challenge,
//                            code_challenge_method=S256, state[, prompt]   -> the account page
//   POST /o/oauth2/v2/auth   the page's answer                              -> 302 to redirect_uri with
//                            code, state and scope, or error=access_denied and state
//   POST /token              code, client_id, client_secret, redirect_uri, grant_type=authorization_code,
//                            code_verifier                                  -> the token answer (JSON)
//   GET  /health
//   and the People API's connections listing (people.mjs) for the access tokens issued here.
//
// Codes, verifiers and the client secret are never written to the log.
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import fs from "node:fs/promises";
import http from "node:http";
import { parseArgs } from "node:util";

import { page } from "./page.mjs";
import { PeopleStandIn } from "./people.mjs";

const kPendingLifetimeMs = 10 * 60 * 1000;
const kCodeLifetimeMs = 10 * 60 * 1000;
const kTokenLifetimeSeconds = 3599;
const kMaxBodyBytes = 64 * 1024;

class OAuthError extends Error {
  constructor(status, error, description) {
    super(description);
    this.status = status;
    this.error = error;
  }
}

const random = (bytes) => randomBytes(bytes).toString("base64url");
const base64url = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

// The answer address: the redirect address with the given parameters set (a parameter of the same name is
// replaced), as Google answers an installed application.
function answerAddress(redirectUri, parameters) {
  const url = new URL(redirectUri);
  for (const [k, v] of Object.entries(parameters)) url.searchParams.set(k, v);
  return url.toString();
}

// An installed application's redirect: http to a loopback address, any port.
function loopbackRedirect(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return url.protocol === "http:" && ["127.0.0.1", "[::1]", "localhost"].includes(url.hostname) && !url.hash;
}

// A Google account id for a typed address: stable, so the same address is the same account every time.
function subjectFor(email) {
  const digest = BigInt(`0x${createHash("sha256").update(email.toLowerCase()).digest("hex")}`);
  return `1${(digest % 10n ** 20n).toString().padStart(20, "0")}`;
}

async function readForm(req) {
  const type = (req.headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > kMaxBodyBytes) throw new OAuthError(413, "invalid_request", "Request too large.");
    chunks.push(chunk);
  }
  if (type !== "application/x-www-form-urlencoded") {
    throw new OAuthError(400, "invalid_request", "Expected a form (application/x-www-form-urlencoded).");
  }
  return new URLSearchParams(Buffer.concat(chunks).toString("utf8"));
}

class GoogleStandIn {
  constructor(config) {
    const google = config.google ?? {};
    if (typeof google.clientId !== "string" || typeof google.clientSecret !== "string") {
      throw new Error('the configuration needs "google": { "clientId", "clientSecret" }');
    }
    this.clientId = google.clientId;
    this.clientSecret = google.clientSecret;
    this.origin = `http://${config.host}:${config.ports.google}`;
    this.accountsUrl = `http://${config.host}:${config.ports.auth}/identitytoolkit.googleapis.com/v1/projects/` +
      `${encodeURIComponent(config.projectId)}/accounts:batchGet?maxResults=200`;
    this.pending = new Map();
    this.codes = new Map();
    this.chosen = new Map();
    const { privateKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
    this.key = privateKey;
    this.keyId = random(8);
    this.people = new PeopleStandIn();
  }

  prune() {
    const now = Date.now();
    for (const map of [this.pending, this.codes]) for (const [k, v] of map) if (v.expiresAt <= now) map.delete(k);
  }

  async handle(req, res) {
    this.prune();
    const url = new URL(req.url, this.origin);
    if (url.pathname === "/health" && req.method === "GET") return this.json(res, 200, { ok: true });
    if (this.people.handles(url)) return this.people.handle(req, res, url, (r, status, body) => this.json(r, status, body));
    if (url.pathname === "/o/oauth2/v2/auth" && req.method === "GET") return this.authorize(res, url.searchParams);
    if (url.pathname === "/o/oauth2/v2/auth" && req.method === "POST") return this.answer(res, await readForm(req));
    if (url.pathname === "/token" && req.method === "POST") return this.token(res, await readForm(req));
    req.resume();
    this.html(res, 404, page.error("Not found", "There is nothing at this address."));
  }

  // Problems with the client or its redirect address are shown, never sent to the address; the others go
  // back to the application, as Google does it.
  async authorize(res, q) {
    if (q.get("client_id") !== this.clientId) {
      return this.html(res, 401, page.error("Error 401: invalid_client", "The OAuth client was not found."));
    }
    const redirectUri = q.get("redirect_uri") ?? "";
    if (!loopbackRedirect(redirectUri)) {
      return this.html(res, 400, page.error("Error 400: redirect_uri_mismatch",
        "An installed application must redirect to http on a loopback address."));
    }
    const state = q.get("state");
    const refuse = (error, description) => this.redirect(res, answerAddress(redirectUri,
      { error, error_description: description, ...(state === null ? {} : { state }) }));
    if (q.get("response_type") !== "code") return refuse("unsupported_response_type", "response_type must be code.");
    const scope = (q.get("scope") ?? "").split(" ").filter(Boolean);
    if (!scope.length) return refuse("invalid_request", "Missing required parameter: scope");
    const challenge = q.get("code_challenge") ?? "";
    if (q.get("code_challenge_method") !== "S256" || !/^[A-Za-z0-9_-]{43}$/.test(challenge)) {
      return refuse("invalid_request", "PKCE with code_challenge_method S256 is required.");
    }
    const id = random(24);
    this.pending.set(id, { redirectUri, state, scope, challenge, expiresAt: Date.now() + kPendingLifetimeMs });
    this.html(res, 200, page.chooser(id, await this.knownAccounts()));
  }

  // Google accounts the Authentication emulator knows, and those chosen here in this run.
  async knownAccounts() {
    const accounts = new Map(this.chosen);
    try {
      const reply = await fetch(this.accountsUrl, { headers: { authorization: "Bearer owner" }, signal: AbortSignal.timeout(3000) });
      const body = reply.ok ? await reply.json() : {};
      for (const user of body.users ?? []) {
        for (const p of user.providerUserInfo ?? []) {
          if (p.providerId === "google.com" && p.email && !accounts.has(p.email)) {
            accounts.set(p.email, { sub: p.rawId, email: p.email, name: p.displayName ?? "", verified: true });
          }
        }
      }
    } catch {
      // The page still offers typing an address.
    }
    return [...accounts.values()].sort((a, b) => a.email.localeCompare(b.email));
  }

  answer(res, form) {
    const request = this.pending.get(form.get("request") ?? "");
    if (!request) return this.html(res, 400, page.error("This sign-in has expired", "Start the sign-in again in the app."));
    const back = (parameters) => {
      this.pending.delete(form.get("request"));
      const withState = request.state === null ? parameters : { ...parameters, state: request.state };
      this.redirect(res, answerAddress(request.redirectUri, withState));
    };
    if (form.get("action") === "cancel") return back({ error: "access_denied" });
    const email = (form.get("email") ?? "").trim();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email) || email.length > 254) {
      return this.html(res, 400, page.error("That is not an e-mail address", "Go back and type a whole address."));
    }
    const name = (form.get("name") ?? "").trim().slice(0, 100) || email.split("@")[0];
    const account = { sub: subjectFor(email), email: email.toLowerCase(), name, verified: form.get("verified") !== "false" };
    this.chosen.set(account.email, account);
    const code = `4/${random(48)}`;
    this.codes.set(code, { ...request, account, expiresAt: Date.now() + kCodeLifetimeMs });
    back({ code, scope: request.scope.join(" "), authuser: "0", prompt: "consent" });
  }

  token(res, form) {
    try {
      if (form.get("grant_type") !== "authorization_code") {
        throw new OAuthError(400, "unsupported_grant_type", "Invalid grant_type: " + (form.get("grant_type") ?? ""));
      }
      if (form.get("client_id") !== this.clientId || form.get("client_secret") !== this.clientSecret) {
        throw new OAuthError(401, "invalid_client", "Unauthorized");
      }
      const grant = this.codes.get(form.get("code") ?? "");
      if (!grant) throw new OAuthError(400, "invalid_grant", "Malformed auth code.");
      if (form.get("redirect_uri") !== grant.redirectUri) throw new OAuthError(400, "redirect_uri_mismatch", "Bad Request");
      const verifier = form.get("code_verifier");
      if (!verifier) throw new OAuthError(400, "invalid_grant", "Missing code verifier.");
      if (createHash("sha256").update(verifier, "ascii").digest("base64url") !== grant.challenge) {
        throw new OAuthError(400, "invalid_grant", "Invalid code verifier.");
      }
      this.codes.delete(form.get("code"));
      const accessToken = `ya29.${random(48)}`;
      this.people.issued(accessToken, grant.account.email, grant.scope, kTokenLifetimeSeconds);
      const answer = { access_token: accessToken, expires_in: kTokenLifetimeSeconds, scope: grant.scope.join(" "), token_type: "Bearer" };
      if (grant.scope.includes("openid")) answer.id_token = this.idToken(grant.account, accessToken);
      this.json(res, 200, answer);
    } catch (e) {
      if (!(e instanceof OAuthError)) throw e;
      this.json(res, e.status, { error: e.error, error_description: e.message });
    }
  }

  idToken(account, accessToken) {
    const now = Math.floor(Date.now() / 1000);
    const atHash = createHash("sha256").update(accessToken).digest().subarray(0, 16).toString("base64url");
    const claims = {
      iss: "https://accounts.google.com", azp: this.clientId, aud: this.clientId, sub: account.sub,
      email: account.email, email_verified: account.verified, at_hash: atHash, name: account.name,
      iat: now, exp: now + kTokenLifetimeSeconds + 1,
    };
    const signed = `${base64url({ alg: "RS256", kid: this.keyId, typ: "JWT" })}.${base64url(claims)}`;
    return `${signed}.${sign("sha256", Buffer.from(signed), this.key).toString("base64url")}`;
  }

  json(res, status, body) {
    const text = JSON.stringify(body);
    res.writeHead(status, { "content-type": "application/json; charset=utf-8", "cache-control": "no-store",
      "content-length": Buffer.byteLength(text) });
    res.end(text);
  }

  html(res, status, text) {
    res.writeHead(status, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store",
      "content-security-policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'",
      "content-length": Buffer.byteLength(text) });
    res.end(text);
  }

  redirect(res, location) {
    res.writeHead(302, { location, "cache-control": "no-store", "content-length": 0 });
    res.end();
  }
}

async function main() {
  const { values } = parseArgs({ options: { config: { type: "string" } } });
  if (!values.config) {
    console.error("usage: server.mjs --config FILE");
    process.exit(2);
  }
  const config = JSON.parse(await fs.readFile(values.config, "utf8"));
  const standIn = new GoogleStandIn(config);
  const server = http.createServer((req, res) => {
    standIn.handle(req, res).catch((e) => {
      const status = e instanceof OAuthError ? e.status : 500;
      if (!(e instanceof OAuthError)) console.error(`google: ${e.stack ?? e.message}`);
      if (res.headersSent) return res.destroy();
      standIn.json(res, status, { error: e.error ?? "server_error", error_description: e.message });
    });
  });
  server.on("error", (e) => {
    console.error(e.code === "EADDRINUSE" ? `google: port ${config.ports.google} on ${config.host} is already in use`
      : `google: ${e.message}`);
    process.exit(1);
  });
  server.listen(config.ports.google, config.host, () => {
    console.log(`google: serving the sign-in stand-in on http://${config.host}:${config.ports.google}`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main().catch((e) => {
  console.error(`google: ${e.message}`);
  process.exit(1);
});
