// The first administrator and the first invite link of a fresh backend. Runs on every start and changes
// nothing once the administrator exists. The password is generated here, never built in; it and the invite
// link are shown once and kept in the instance's bootstrap folder, readable by its owner only.
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { endpoints } from "./config.mjs";
import { expectOk, kOwner, request } from "./http.mjs";

const kInviteLifetimeDays = 30;
const kIdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

function documentId() {
  // Unbiased: 248 is the largest multiple of 62 below 256.
  let id = "";
  while (id.length < 20) {
    for (const b of randomBytes(24)) if (b < 248 && id.length < 20) id += kIdAlphabet[b % 62];
  }
  return id;
}

function readRecord(file) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

function writeRecord(file, record) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  fs.chmodSync(path.dirname(file), 0o700);
  const tmp = `${file}.${process.pid}`;
  fs.writeFileSync(tmp, JSON.stringify(record, null, 2) + "\n", { mode: 0o600 });
  fs.renameSync(tmp, file);
}

class Backend {
  constructor(config) {
    this.config = config;
    this.urls = endpoints(config);
    this.accounts = `${this.urls.auth}/identitytoolkit.googleapis.com/v1/projects/${config.projectId}/accounts`;
    this.documents = `http://${this.urls.firestore}/v1/projects/${config.projectId}/databases/(default)/documents`;
  }

  async userById(uid) {
    const r = await expectOk("account lookup", `${this.accounts}:lookup`, { method: "POST", headers: kOwner, body: { localId: [uid] } });
    return r.json?.users?.[0] ?? null;
  }

  async userByEmail(email) {
    const r = await expectOk("account lookup", `${this.accounts}:lookup`, { method: "POST", headers: kOwner, body: { email: [email] } });
    return r.json?.users?.[0] ?? null;
  }

  async createUser(email, password, displayName) {
    const r = await expectOk("creating the administrator", this.accounts, {
      method: "POST", headers: kOwner, body: { email, password, displayName, emailVerified: true },
    });
    return r.json.localId;
  }

  async setPassword(uid, password) {
    await expectOk("resetting the administrator's password", `${this.accounts}:update`, {
      method: "POST", headers: kOwner, body: { localId: uid, password, emailVerified: true },
    });
  }

  async documentExists(docPath) {
    const r = await request(`${this.documents}/${docPath}`, { headers: kOwner });
    if (r.status === 404) return false;
    if (!r.ok) throw new Error(`reading ${docPath} failed with HTTP ${r.status}`);
    return true;
  }

  // Creates the document unless it exists; an existing one is left as it is.
  async createDocument(docPath, fields) {
    const r = await request(`${this.documents}/${docPath}?currentDocument.exists=false`, {
      method: "PATCH", headers: kOwner, body: { fields },
    });
    if (r.ok) return true;
    if (r.status === 409 || r.json?.error?.status === "FAILED_PRECONDITION") return false;
    throw new Error(`writing ${docPath} failed with HTTP ${r.status}: ${r.text.slice(0, 300)}`);
  }
}

const timestamp = (date) => ({ timestampValue: date.toISOString() });

// Returns { created, record, file }. `created` is true when this call made (or reset) the administrator.
export async function bootstrap(config, paths) {
  const backend = new Backend(config);
  const known = readRecord(paths.admin);
  if (known?.uid && (await backend.userById(known.uid)) &&
      (await backend.documentExists(`users/${known.uid}/private/account`))) {
    return { created: false, record: known, file: paths.admin };
  }

  const { email, displayName } = config.admin;
  const password = randomBytes(18).toString("base64url");
  let uid = (await backend.userByEmail(email))?.localId;
  if (uid) {
    // The account survived but its record did not: its password is unknown, so it gets a new one.
    await backend.setPassword(uid, password);
  } else {
    uid = await backend.createUser(email, password, displayName);
  }

  const now = new Date();
  await backend.createDocument(`users/${uid}/private/account`, {
    joinedAt: timestamp(now),
    isAdmin: { booleanValue: true },
  });

  // One personal invite link for the first newcomer. The token is a bearer secret: 32 random bytes, and the
  // lookup from token to link is keyed by its hash so the token itself is stored only on the link.
  const token = randomBytes(32).toString("base64url");
  const linkId = documentId();
  const expiresAt = new Date(now.getTime() + kInviteLifetimeDays * 24 * 3600 * 1000);
  await backend.createDocument(`users/${uid}/inviteLinks/${linkId}`, {
    token: { stringValue: token },
    anonymous: { booleanValue: false },
    cap: { integerValue: "1" },
    uses: { integerValue: "0" },
    createdAt: timestamp(now),
    expiresAt: timestamp(expiresAt),
  });
  const tokenHash = createHash("sha256").update(token).digest("hex");
  await backend.createDocument(`inviteTokens/${tokenHash}`, {
    uid: { stringValue: uid },
    linkId: { stringValue: linkId },
    createdAt: timestamp(now),
    expiresAt: timestamp(expiresAt),
  });

  const record = {
    uid,
    email,
    password,
    inviteLink: `https://${config.webDomain}/invite/${token}`,
    inviteLinkId: linkId,
    inviteExpiresAt: expiresAt.toISOString(),
    createdAt: now.toISOString(),
  };
  writeRecord(paths.admin, record);
  return { created: true, record, file: paths.admin };
}
