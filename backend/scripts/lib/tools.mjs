// Commands of scripts/backend for trying the accounts area locally, against a running instance:
//   mail [EMAIL]                       the action links the Authentication emulator holds and the invite
//                                      e-mails the backend sent (optionally only those to EMAIL), one a line:
//                                      mode ("invite" for an invite), address, the app location, the
//                                      emulator's own link or the invite's web address (tab-separated)
//   mcp-request NAME REDIRECT STATE    files an AI-service approval request and prints its id and the app
//                                      location of its approval page
//   archive-events [AT]                archives the circles of get-togethers that ended five days ago now, as
//                                      the hourly schedule does; AT (an ISO time) stands for now
// The account e-mails are sent by the Authentication service itself; invite e-mails are the backend's own.
import { randomBytes } from "node:crypto";

import { endpoints } from "./config.mjs";
import { kOwner, request } from "./http.mjs";
import { readJson } from "./suite.mjs";

export const kToolUsage = "       scripts/backend [--config FILE] [--state DIR] mail [EMAIL] | mcp-request NAME REDIRECT STATE | archive-events [AT]";

// How long a filed approval request may be answered.
const kRequestLifetimeMs = 10 * 60 * 1000;

class ToolFailure extends Error {}

// The configuration of the running instance (it may differ from the file), or a failure.
function running(paths) {
  const runtime = readJson(paths.runtime);
  if (!runtime) throw new ToolFailure(`not running (${paths.state}); start it first`);
  return runtime;
}

async function expect(what, url, options) {
  let reply;
  try {
    reply = await request(url, { headers: kOwner, timeoutMs: 10000, ...options });
  } catch (e) {
    throw new ToolFailure(`${what}: ${e.message}`);
  }
  if (!reply.ok) throw new ToolFailure(`${what} failed with HTTP ${reply.status}: ${reply.text.slice(0, 300)}`);
  return reply.json ?? {};
}

// The invite e-mails the backend sent (its inviteMail collection), oldest first: { email, location, url }.
async function inviteMails(runtime) {
  const documents = `http://${endpoints(runtime).firestore}/v1/projects/${encodeURIComponent(runtime.projectId)}` +
    "/databases/(default)/documents";
  const found = await expect("listing the invite e-mails", `${documents}:runQuery`, {
    method: "POST",
    body: { structuredQuery: { from: [{ collectionId: "inviteMail" }], orderBy: [{ field: { fieldPath: "sentAt" } }] } },
  });
  return (Array.isArray(found) ? found : []).filter((r) => r.document).map(({ document: { fields = {} } }) => ({
    email: fields.to?.stringValue ?? "", location: fields.location?.stringValue ?? "", url: fields.url?.stringValue ?? "",
  }));
}

async function mail(config, paths, { args }) {
  if (args.length > 1) return usage();
  const runtime = running(paths);
  const urls = endpoints(runtime);
  const { oobCodes = [] } = await expect("listing the action codes",
    `${urls.auth}/emulator/v1/projects/${encodeURIComponent(runtime.projectId)}/oobCodes`);
  const only = args[0]?.trim().toLowerCase();
  const links = oobCodes.filter((c) => !only || c.email?.toLowerCase() === only);
  for (const code of links) {
    const mode = new URL(code.oobLink).searchParams.get("mode") ?? "";
    const location = `/auth/action?mode=${encodeURIComponent(mode)}&oobCode=${encodeURIComponent(code.oobCode)}`;
    console.log([mode, code.email, location, code.oobLink].join("\t"));
  }
  const invites = (await inviteMails(runtime)).filter((m) => !only || m.email === only);
  for (const invite of invites) console.log(["invite", invite.email, invite.location, invite.url].join("\t"));
  if (!links.length && !invites.length) console.error(`backend: no mail${only ? ` to ${only}` : ""}`);
  return 0;
}

// An installed or web application's redirect: https, or http on a loopback address.
function acceptableRedirect(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.hash) return false;
  return url.protocol === "https:" ||
    (url.protocol === "http:" && ["127.0.0.1", "[::1]", "localhost"].includes(url.hostname));
}

function requestId() {
  return randomBytes(24).toString("base64url");
}

async function mcpRequest(config, paths, { args }) {
  if (args.length !== 3) return usage();
  const [clientName, redirectUri, state] = args;
  if (!clientName.trim() || clientName.length > 100) throw new ToolFailure("NAME must be 1 to 100 characters");
  if (!acceptableRedirect(redirectUri)) {
    throw new ToolFailure("REDIRECT must be an https address, or http on 127.0.0.1, [::1] or localhost, without a fragment");
  }
  if (state.length > 1024) throw new ToolFailure("STATE must be at most 1024 characters");
  const runtime = running(paths);
  const id = requestId();
  const now = new Date();
  const time = (date) => ({ timestampValue: date.toISOString() });
  await expect("filing the request",
    `http://${endpoints(runtime).firestore}/v1/projects/${encodeURIComponent(runtime.projectId)}` +
    `/databases/(default)/documents/mcpAuthorizationRequests/${id}?currentDocument.exists=false`, {
      method: "PATCH",
      body: {
        fields: {
          clientName: { stringValue: clientName.trim() },
          redirectUri: { stringValue: redirectUri },
          state: { stringValue: state },
          status: { stringValue: "pending" },
          createdAt: time(now),
          expiresAt: time(new Date(now.getTime() + kRequestLifetimeMs)),
        },
      },
    });
  console.log(id);
  console.error(`backend: approval page /mcp/connect?request=${id} (answerable until ` +
    `${new Date(now.getTime() + kRequestLifetimeMs).toISOString()})`);
  return 0;
}

async function archiveEvents(config, paths, { args }) {
  if (args.length > 1) return usage();
  const runtime = running(paths);
  const body = args.length ? { at: args[0] } : {};
  const { archived = 0 } = await expect("archiving ended get-togethers",
    `${endpoints(runtime).functions}/archiveEndedEventCirclesNow`, { method: "POST", body, timeoutMs: 60000 });
  console.log(`archived ${archived} get-together circle${archived === 1 ? "" : "s"}`);
  return 0;
}

function usage() {
  console.error(`usage: ${kToolUsage.trim()}`);
  return 2;
}

// Each command: (config, paths, { args }) -> exit code. Failures are reported here, not thrown.
const guarded = (command) => async (config, paths, options) => {
  try {
    return await command(config, paths, options);
  } catch (e) {
    if (!(e instanceof ToolFailure)) throw e;
    console.error(`backend: ${e.message}`);
    return 1;
  }
};

export const toolCommands = {
  "mail": guarded(mail), "mcp-request": guarded(mcpRequest), "archive-events": guarded(archiveEvents),
};
