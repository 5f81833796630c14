// Small HTTP helpers for talking to the emulators, always with a time limit.
export async function request(url, { method = "GET", body, headers = {}, timeoutMs = 5000 } = {}) {
  const reply = await fetch(url, {
    method,
    headers: body === undefined ? headers : { "content-type": "application/json", ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
    redirect: "manual",
  });
  return { ...(await readReply(reply)), ok: reply.ok };
}

// A reply's status, headers and text, with its JSON when the text is JSON (null otherwise).
export async function readReply(reply) {
  const text = await reply.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  return { status: reply.status, headers: reply.headers, text, json };
}

// The emulators' administrator credential: passes rules and may manage accounts.
export const kOwner = { authorization: "Bearer owner" };

// A request that must succeed; the error names what was asked.
export async function expectOk(what, url, options) {
  const reply = await request(url, options);
  if (!reply.ok) throw new Error(`${what} failed with HTTP ${reply.status}: ${reply.text.slice(0, 300)}`);
  return reply;
}
