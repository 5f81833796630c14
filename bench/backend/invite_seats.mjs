// The invitation functions under load, against a running local backend (its configuration named by
// LARKSPAN_BACKEND_CONFIG, as under ctest; the data is wiped first):
//   - N newcomers starting a sign-up on one link of cap C at once: how many seats, and the time until every
//     answer is in;
//   - the server side of a whole join, one after another: preview, seat, custom-token sign-in, password
//     linked, completion;
//   - both against a baseline of the same run: a callable round trip that touches no document.
//
//   LARKSPAN_BACKEND_CONFIG=... node bench/backend/invite_seats.mjs [--clients 50] [--cap 10] [--runs 5] [--joins 20]
//
// A figure, not a test: it fails only when a run gives other than C seats.
import { randomBytes } from "node:crypto";
import { parseArgs } from "node:util";

import * as b from "../../tests/integration/backend/support/backend.mjs";

const { values } = parseArgs({ options: {
  clients: { type: "string", default: "50" }, cap: { type: "string", default: "10" },
  runs: { type: "string", default: "5" }, joins: { type: "string", default: "20" },
} });
const [clients, cap, runs, joins] = ["clients", "cap", "runs", "joins"].map((k) => Number(values[k]));

const identity = (path, body) => b.send(`${b.urls.auth}/identitytoolkit.googleapis.com/v1/${path}?key=local`, { method: "POST", body });
// A call that waits as long as the emulator takes: under contention its transactions queue on their locks.
async function start(token) {
  const reply = await fetch(`${b.urls.functions}/startInviteSignup`, {
    method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ data: { token } }),
    signal: AbortSignal.timeout(300000),
  });
  const json = await reply.json().catch(() => ({}));
  return reply.status === 200 ? "seat" : (json.error?.details?.reason ?? `${json.error?.status ?? reply.status}`);
}
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

async function admin() {
  const who = await b.member(`admin-${randomBytes(4).toString("hex")}@larkspan.test`);
  await b.writeDocument(`users/${who.uid}/private/account`, { joinedAt: new Date(), isAdmin: true });
  await b.writeDocument(`users/${who.uid}`, { displayName: "Admin", createdAt: new Date() });
  return who;
}

async function link(who, size) {
  const reply = await b.call("createInviteLink", { linkId: randomBytes(15).toString("base64url"), cap: size, anonymous: true }, who.idToken);
  if (reply.status !== 200) throw new Error(JSON.stringify(reply.error));
  return reply.result.link;
}

await b.wipe();
const maker = await admin();

// The baseline, measured in the same run: a callable round trip that does no database work (the preview of
// a text that cannot be a token), one at a time and `clients` at once.
const bare = () => b.call("previewInviteLink", { token: "not-a-token" });
for (let i = 0; i < 5; i++) await bare();  // warm the function workers
const bareTimes = [];
for (let i = 0; i < joins; i++) {
  const started = performance.now();
  await bare();
  bareTimes.push(performance.now() - started);
}
bareTimes.sort((x, y) => x - y);
const bareStarted = performance.now();
await Promise.all(Array.from({ length: clients }, bare));
const bareBurst = performance.now() - bareStarted;
console.log(`baseline: bare callable median ${quantile(bareTimes, 0.5).toFixed(1)} ms, ${clients} at once settle in ` +
  `${bareBurst.toFixed(0)} ms`);

const settle = [];
for (let run = 0; run < runs; run++) {
  const { token } = await link(maker, cap);
  const started = performance.now();
  const replies = await Promise.all(Array.from({ length: clients }, () => start(token)));
  settle.push(performance.now() - started);
  const outcomes = {};
  for (const r of replies) outcomes[r] = (outcomes[r] ?? 0) + 1;
  console.log(`race ${run + 1}: ${JSON.stringify(outcomes)} in ${settle.at(-1).toFixed(0)} ms`);
  if (outcomes.seat !== cap) {
    console.error(`expected ${cap} seats`);
    process.exit(1);
  }
}
settle.sort((x, y) => x - y);
console.log(`${clients} at once on cap ${cap}: settled in median ${quantile(settle, 0.5).toFixed(0)} ms, ` +
  `worst ${settle.at(-1).toFixed(0)} ms over ${runs} runs; ` +
  `${(quantile(settle, 0.5) / bareBurst).toFixed(1)}x the bare burst`);

const times = [];
const { token } = await link(maker, joins);
for (let i = 0; i < joins; i++) {
  const started = performance.now();
  await b.call("previewInviteLink", { token });
  const seat = (await b.call("startInviteSignup", { token })).result;
  const signedIn = await identity("accounts:signInWithCustomToken", { token: seat.customToken, returnSecureToken: true });
  const linked = await identity("accounts:update", {
    idToken: signedIn.json.idToken, email: `join${i}-${randomBytes(3).toString("hex")}@larkspan.test`, password: "correct-horse-7", returnSecureToken: true,
  });
  const done = await b.call("completeInviteSignup", {}, linked.json.idToken);
  if (done.status !== 200) throw new Error(JSON.stringify(done.error));
  times.push(performance.now() - started);
}
times.sort((x, y) => x - y);
console.log(`whole join (server side), ${joins} joins: median ${quantile(times, 0.5).toFixed(0)} ms, p95 ` +
  `${quantile(times, 0.95).toFixed(0)} ms; median ${(quantile(times, 0.5) / quantile(bareTimes, 0.5)).toFixed(1)}x ` +
  `a bare callable`);
