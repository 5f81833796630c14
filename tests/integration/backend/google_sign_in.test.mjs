// The Google sign-in stand-in: the installed-app flow with PKCE (S256) as the desktop client runs it, up to
// an ID token that the Authentication emulator signs in with, and the refusals on the way.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import * as b from "./support/backend.mjs";

// RFC 7636, appendix B.
const kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
const kRedirect = "http://127.0.0.1:49152";
const { clientId, clientSecret } = b.config.google;

function authorization(change = {}) {
  const q = new URLSearchParams({
    client_id: clientId, redirect_uri: kRedirect, response_type: "code", scope: "openid email profile",
    code_challenge: kChallenge, code_challenge_method: "S256", state: "s-123", prompt: "select_account",
  });
  for (const [k, v] of Object.entries(change)) (v === null ? q.delete(k) : q.set(k, v));
  return `${b.urls.google}/o/oauth2/v2/auth?${q}`;
}

// Opens the page, chooses or types the account, and gives the answer's address.
async function choose(account, change = {}) {
  const page = await b.send(authorization(change));
  assert.equal(page.status, 200, page.text);
  const request = /name="request" value="([^"]+)"/.exec(page.text)[1];
  const answer = await b.send(`${b.urls.google}/o/oauth2/v2/auth`, { method: "POST", form: { request, ...account } });
  assert.equal(answer.status, 302, answer.text);
  return { page: page.text, location: new URL(answer.headers.get("location")) };
}

function exchange(code, change = {}) {
  const form = { code, client_id: clientId, client_secret: clientSecret, redirect_uri: kRedirect,
    grant_type: "authorization_code", code_verifier: kVerifier, ...change };
  return b.send(`${b.urls.google}/token`, { method: "POST", form });
}

before(() => b.wipe());

describe("Google sign-in stand-in", () => {
  test("a typed account signs in at the Authentication emulator, and is the same account next time", async () => {
    const { location } = await choose({ email: "Ann@Example.test", name: "Ann Example" });
    assert.equal(`${location.origin}${location.pathname}`, `${kRedirect}/`);
    assert.equal(location.searchParams.get("state"), "s-123");
    const token = await exchange(location.searchParams.get("code"));
    assert.equal(token.status, 200, token.text);
    assert.equal(token.json.token_type, "Bearer");
    assert.equal(token.json.scope, "openid email profile");
    const claims = JSON.parse(Buffer.from(token.json.id_token.split(".")[1], "base64url").toString());
    assert.equal(claims.aud, clientId);
    assert.equal(claims.email, "ann@example.test");
    assert.equal(claims.email_verified, true);

    const first = await b.signInWithGoogle(token.json.id_token);
    const user = await b.lookup(first.uid);
    assert.equal(user.email, "ann@example.test");
    assert.deepEqual(user.providerUserInfo.map((p) => p.providerId), ["google.com"]);

    // The account now shows on the page; choosing it again is the same account.
    const again = await choose({ email: "ann@example.test", name: "Ann Example", verified: "true" });
    assert.match(again.page, /ann@example\.test/);
    const second = await b.signInWithGoogle((await exchange(again.location.searchParams.get("code"))).json.id_token);
    assert.equal(second.uid, first.uid);
  });

  test("an address Google has not confirmed comes as email_verified false", async () => {
    const { location } = await choose({ email: "raw@example.test", verified: "false" });
    const token = await exchange(location.searchParams.get("code"));
    const claims = JSON.parse(Buffer.from(token.json.id_token.split(".")[1], "base64url").toString());
    assert.equal(claims.email_verified, false);
  });

  test("cancelling answers access_denied with the state", async () => {
    const { location } = await choose({ action: "cancel" });
    assert.equal(location.searchParams.get("error"), "access_denied");
    assert.equal(location.searchParams.get("state"), "s-123");
    assert.equal(location.searchParams.get("code"), null);
  });

  test("an unknown client or a redirect that is no loopback address is shown, not redirected", async () => {
    for (const [change, status] of [[{ client_id: "other" }, 401], [{ redirect_uri: "https://evil.test/" }, 400], [{ redirect_uri: "http://example.test:1" }, 400]]) {
      const page = await b.send(authorization(change));
      assert.equal(page.status, status, JSON.stringify(change));
      assert.equal(page.headers.get("location"), null);
    }
  });

  test("a request without S256 PKCE goes back as invalid_request", async () => {
    for (const change of [{ code_challenge: null }, { code_challenge_method: "plain" }, { code_challenge_method: null }, { code_challenge: "short" }]) {
      const reply = await b.send(authorization(change));
      assert.equal(reply.status, 302, JSON.stringify(change));
      const location = new URL(reply.headers.get("location"));
      assert.equal(location.searchParams.get("error"), "invalid_request");
      assert.equal(location.searchParams.get("state"), "s-123");
    }
  });

  test("the token endpoint refuses a wrong secret, verifier or redirect address, and a used code", async () => {
    const { location } = await choose({ email: "ann@example.test" });
    const code = location.searchParams.get("code");
    const cases = [
      [{ client_secret: "GOCSPX-wrong" }, 401, "invalid_client"],
      [{ code_verifier: `${kVerifier.slice(0, -1)}h` }, 400, "invalid_grant"],
      [{ code_verifier: "" }, 400, "invalid_grant"],
      [{ redirect_uri: `${kRedirect}/` }, 400, "redirect_uri_mismatch"],
      [{ grant_type: "refresh_token" }, 400, "unsupported_grant_type"],
      [{ code: "4/made-up" }, 400, "invalid_grant"],
    ];
    for (const [change, status, error] of cases) {
      const reply = await exchange(code, change);
      assert.equal(reply.status, status, JSON.stringify(change));
      assert.equal(reply.json.error, error);
    }
    assert.equal((await exchange(code)).status, 200, "the refusals did not use the code up");
    assert.equal((await exchange(code)).json.error, "invalid_grant", "a code serves once");
  });

  test("scopes without openid give an access token only", async () => {
    const { location } = await choose({ email: "ann@example.test" }, { scope: "https://www.googleapis.com/auth/contacts.readonly" });
    const token = await exchange(location.searchParams.get("code"));
    assert.equal(token.status, 200);
    assert.match(token.json.access_token, /^ya29\./);
    assert.equal(token.json.id_token, undefined);
  });

  test("names and addresses from outside are escaped on the page", async () => {
    const { location } = await choose({ email: "x@example.test", name: "<script>alert(1)</script>" });
    await b.signInWithGoogle((await exchange(location.searchParams.get("code"))).json.id_token);
    const page = await b.send(authorization());
    assert.doesNotMatch(page.text, /<script>/);
    assert.match(page.text, /&#60;script&#62;/);
  });
});
