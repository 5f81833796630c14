// Finding members by contact hashes. Only the hashes the account index holds for discoverable members can
// match, and never a person either side has blocked; the caller's own entry matches as itself, so the
// client can tell its own address apart.
import { onCall } from "firebase-functions/v2/https";

import { kAccountIndex } from "../accounts/records";
import { requireCaller } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { countToday, db, isHash, relationshipOf, type Relationship, requireConnectingMember, standingIn } from "./records";

export const kHashesPerCall = 500;
export const kLookupsPerDay = 200;
export const kHashesPerDay = 20000;
// The most values one "array-contains-any" filter takes.
const kHashesPerQuery = 30;

interface Match {
  hash: string;
  uid: string;
  displayName: string;
  photoPath?: string;
  relationship: Relationship;
}

// The discoverable members holding any of the hashes, each with the first given hash it holds.
async function membersHolding(hashes: string[]): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  const wanted = new Set(hashes);
  for (let i = 0; i < hashes.length; i += kHashesPerQuery) {
    const chunk = hashes.slice(i, i + kHashesPerQuery);
    const snapshot = await db().collection(kAccountIndex)
      .where("discoverable", "==", true).where("identityHashes", "array-contains-any", chunk).get();
    for (const entry of snapshot.docs) {
      const held: unknown = entry.get("identityHashes");
      const hash = Array.isArray(held) ? hashes.find((h) => wanted.has(h) && held.includes(h)) : undefined;
      if (hash && !found.has(entry.id)) found.set(entry.id, hash);
    }
  }
  return found;
}

// The matches as the caller may see them: member profiles with a name, nobody blocked either way.
async function matchesFor(uid: string, found: Map<string, string>): Promise<Match[]> {
  const store = db();
  const matches: Match[] = [];
  for (const [other, hash] of found) {
    const profile = await store.doc(`users/${other}`).get();
    const name = profile.get("displayName");
    if (typeof name !== "string" || !name) continue;
    const photoPath = profile.get("photoPath");
    let relationship: Relationship = "none";
    if (other !== uid) {
      const standing = await store.runTransaction((tx) => standingIn(tx, uid, other), { readOnly: true });
      if (standing.blocked) continue;
      relationship = relationshipOf(standing);
    }
    matches.push({ hash, uid: other, displayName: name, ...(typeof photoPath === "string" && photoPath ? { photoPath } : {}), relationship });
  }
  return matches;
}

// {"emailHash"} -> {"match": match or null}.
export const findPersonByEmail = onCall<unknown, Promise<{ match: Match | null }>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const hash = payloadObject(request).emailHash;
  if (!isHash(hash)) {
    fail("invalid-argument", "invalid-hashes", "emailHash must be a contact hash.");
  }
  await db().runTransaction((tx) => countToday(tx, `lookups-${member.uid}`, kLookupsPerDay));
  const [match] = await matchesFor(member.uid, await membersHolding([hash]));
  return { match: match ?? null };
});

// {"hashes": [hash, ...]} (1 to 500 distinct contact hashes) -> {"matches": [match, ...]}.
export const matchContacts = onCall<unknown, Promise<{ matches: Match[] }>>(async (request) => {
  const member = await requireConnectingMember(await requireCaller(request));
  const hashes = payloadObject(request).hashes;
  if (!Array.isArray(hashes) || hashes.length === 0 || hashes.length > kHashesPerCall || !hashes.every(isHash) ||
      new Set(hashes).size !== hashes.length) {
    fail("invalid-argument", "invalid-hashes", "hashes must be 1 to 500 distinct contact hashes.");
  }
  await db().runTransaction((tx) => countToday(tx, `hashes-${member.uid}`, kHashesPerDay, hashes.length));
  return { matches: await matchesFor(member.uid, await membersHolding(hashes as string[])) };
});
