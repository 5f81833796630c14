// Processes of the suite, identified by pid and kernel start time so that a recycled pid is never mistaken
// for one of ours. Linux /proc only.
import fs from "node:fs";

export function stat(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The command name may hold blanks and parentheses; the fields after its last ")" are fixed.
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { state: fields[0], ppid: Number(fields[1]), pgid: Number(fields[2]), startTime: fields[19] };
}

export function record(pid, role) {
  const s = stat(pid);
  return s && { role, pid, pgid: s.pgid, startTime: s.startTime };
}

// True while the recorded process runs (a zombie has ended).
export function alive(rec) {
  const s = stat(rec.pid);
  return !!s && s.startTime === rec.startTime && s.state !== "Z";
}

export function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (!s) continue;
    if (!children.has(s.ppid)) children.set(s.ppid, []);
    children.get(s.ppid).push(Number(entry));
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

export function rssKiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export function commandLine(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter(Boolean);
  } catch {
    return [];
  }
}

// Sends the signal to the recorded process, and to its whole group when it leads one. Never touches a
// process whose start time differs from the record.
export function signal(rec, sig) {
  if (!alive(rec)) return false;
  try {
    if (rec.pgid === rec.pid) process.kill(-rec.pgid, sig);
    else process.kill(rec.pid, sig);
    return true;
  } catch {
    return false;
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
