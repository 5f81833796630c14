// What the media processing learns from one stored original, with real tools: sharp for photos (orientation
// applied, so thumbnails stand upright), ffprobe for video and voice sizes and durations, ffmpeg for a video's
// poster frame. Every tool runs without a shell, on a file of our own temporary folder.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

import sharp from "sharp";

const run = promisify(execFile);

export type MediaKind = "image" | "video" | "voice" | "file";

// The sendable extensions with their content types and kinds.
export const kMediaTypes: Record<string, { contentType: string; kind: MediaKind }> = {
  jpg: { contentType: "image/jpeg", kind: "image" },
  png: { contentType: "image/png", kind: "image" },
  webp: { contentType: "image/webp", kind: "image" },
  mp4: { contentType: "video/mp4", kind: "video" },
  mov: { contentType: "video/quicktime", kind: "video" },
  webm: { contentType: "video/webm", kind: "video" },
  m4a: { contentType: "audio/mp4", kind: "voice" },
  aac: { contentType: "audio/aac", kind: "voice" },
  ogg: { contentType: "audio/ogg", kind: "voice" },
  bin: { contentType: "application/octet-stream", kind: "file" },
};

// Thumbnails fit tiles (cropped to squares by the client); display renditions fit a large window.
export const kThumbEdge = 480;
export const kDisplayEdge = 2048;
const kToolTimeoutMs = 120000;

export interface Facts {
  width?: number;
  height?: number;
  durationMs?: number;
  thumb?: Buffer;    // JPEG
  display?: Buffer;  // JPEG
}

async function jpegWithin(input: string | Buffer, edge: number, quality: number): Promise<Buffer> {
  return sharp(input, { failOn: "error" }).rotate()
    .resize({ width: edge, height: edge, fit: "inside", withoutEnlargement: true })
    .flatten({ background: "#ffffff" }).jpeg({ quality }).toBuffer();
}

async function imageFacts(file: string): Promise<Facts> {
  const meta = await sharp(file, { failOn: "error" }).metadata();
  if (!meta.width || !meta.height) throw new Error("no picture size");
  // Orientations 5 to 8 turn the picture a quarter: its upright width is the stored height.
  const turned = (meta.orientation ?? 1) >= 5;
  return {
    width: turned ? meta.height : meta.width,
    height: turned ? meta.width : meta.height,
    thumb: await jpegWithin(file, kThumbEdge, 80),
    display: await jpegWithin(file, kDisplayEdge, 85),
  };
}

interface Probe {
  streams?: { codec_type?: string; width?: number; height?: number; side_data_list?: { rotation?: number }[];
    tags?: { rotate?: string } }[];
  format?: { duration?: string };
}

async function probe(file: string): Promise<Probe> {
  const { stdout } = await run("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file],
    { timeout: kToolTimeoutMs, maxBuffer: 4 * 1024 * 1024 });
  return JSON.parse(stdout) as Probe;
}

function durationOf(p: Probe): number | undefined {
  const seconds = Number(p.format?.duration);
  return Number.isFinite(seconds) && seconds >= 0 ? Math.round(seconds * 1000) : undefined;
}

async function videoFacts(file: string): Promise<Facts> {
  const p = await probe(file);
  const video = p.streams?.find((s) => s.codec_type === "video");
  if (!video) throw new Error("no video stream");
  const durationMs = durationOf(p);
  const rotation = Math.abs(Number(video.side_data_list?.find((d) => d.rotation !== undefined)?.rotation ??
    video.tags?.rotate ?? 0)) % 180;
  const facts: Facts = { durationMs };
  if (video.width && video.height) {
    facts.width = rotation === 90 ? video.height : video.width;
    facts.height = rotation === 90 ? video.width : video.height;
  }
  // The poster: a frame a little way in (the first is often black), upright as ffmpeg turns it.
  const at = durationMs !== undefined ? Math.min(1, durationMs / 2000) : 0;
  const { stdout } = await run("ffmpeg", ["-v", "error", "-ss", at.toFixed(3), "-i", file, "-frames:v", "1",
    "-f", "image2pipe", "-vcodec", "png", "pipe:1"],
  { timeout: kToolTimeoutMs, encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  if (stdout.length > 0) facts.thumb = await jpegWithin(stdout, kThumbEdge, 80);
  return facts;
}

async function voiceFacts(file: string): Promise<Facts> {
  const p = await probe(file);
  if (!p.streams?.some((s) => s.codec_type === "audio")) throw new Error("no audio stream");
  return { durationMs: durationOf(p) };
}

// Throws when the file is not what its kind says (a broken picture, a video without pictures).
export async function factsOf(kind: MediaKind, file: string): Promise<Facts> {
  switch (kind) {
    case "image": return imageFacts(file);
    case "video": return videoFacts(file);
    case "voice": return voiceFacts(file);
    case "file": return {};
  }
}
