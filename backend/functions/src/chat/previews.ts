// What a chat message or post shows where only an excerpt fits: the inbox preview and activity lines.
// Chat texts are sealed per message, so a sealed text's preview never carries the text.
import type { DocumentSnapshot } from "firebase-admin/firestore";

import type { MediaKind } from "./media_files";

const kPreviewMost = 140;

// The trimmed text cut to its first 140 code points.
export const excerpt = (text: string) => [...text.trim()].slice(0, kPreviewMost).join("");

const kKindWords: Record<MediaKind, [string, string]> = {
  image: ["Photo", "photos"], video: ["Video", "videos"], voice: ["Voice note", "voice notes"], file: ["File", "files"],
};

// What a message shows in the inbox: its plain text, else "New message" for a sealed one, else its media by
// kind ("Photo", "3 photos", "2 attachments" for mixed kinds). `kinds` are the message's media kinds.
export function previewOf(message: DocumentSnapshot, kinds: MediaKind[]): string {
  const text = message.get("text");
  if (typeof text === "string" && text.trim()) return excerpt(text);
  if (message.get("encryptionVersion") === 1 || typeof message.get("encryptedText") === "string") return "New message";
  if (kinds.length === 0) return "New message";
  const distinct = [...new Set(kinds)];
  if (distinct.length > 1) return `${kinds.length} attachments`;
  const [one, many] = kKindWords[distinct[0]];
  return kinds.length === 1 ? one : `${kinds.length} ${many}`;
}

