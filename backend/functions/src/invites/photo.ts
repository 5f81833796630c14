// The address of an inviter's photo for an invite's preview, which anyone holding the token may read: the
// avatar object named by the profile's "photoPath" with its download token, or nothing.
import type { DocumentSnapshot } from "firebase-admin/firestore";
import { getStorage } from "firebase-admin/storage";

import { adminApp } from "../shared/admin";

const kHostedStorage = "https://firebasestorage.googleapis.com";

// Only the member's own avatar objects, never a path that leaves "users/<uid>/".
function avatarPath(uid: string, profile: DocumentSnapshot): string | null {
  const path = profile.get("photoPath");
  if (typeof path !== "string" || !path.startsWith(`users/${uid}/`)) return null;
  if (path.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) return null;
  return path;
}

async function downloadToken(bucket: string, path: string): Promise<{ base: string; token: string } | null> {
  const emulator = process.env.FIREBASE_STORAGE_EMULATOR_HOST;
  if (emulator) {
    // The local storage stand-in: its metadata read with the emulators' administrator credential.
    const base = `http://${emulator}`;
    const reply = await fetch(`${base}/v0/b/${bucket}/o/${encodeURIComponent(path)}`, {
      headers: { authorization: "Bearer owner" },
    });
    if (!reply.ok) return null;
    const body = (await reply.json()) as { downloadTokens?: unknown };
    const tokens = body.downloadTokens;
    return typeof tokens === "string" && tokens ? { base, token: tokens.split(",")[0] } : null;
  }
  const [metadata] = await getStorage(adminApp()).bucket(bucket).file(path).getMetadata();
  const tokens = metadata.metadata?.firebaseStorageDownloadTokens;
  return typeof tokens === "string" && tokens ? { base: kHostedStorage, token: tokens.split(",")[0] } : null;
}

export async function inviterPhotoUrlOf(uid: string, profile: DocumentSnapshot): Promise<string | null> {
  const path = avatarPath(uid, profile);
  if (!path) return null;
  try {
    const bucket = getStorage(adminApp()).bucket().name;
    const found = await downloadToken(bucket, path);
    if (!found) return null;
    return `${found.base}/v0/b/${bucket}/o/${encodeURIComponent(path)}?alt=media&token=${encodeURIComponent(found.token)}`;
  } catch {
    return null;  // the preview works without the photo
  }
}
