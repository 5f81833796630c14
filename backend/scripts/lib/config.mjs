// The local backend's configuration (hosts, ports, project id) and the folders of one running instance.
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const backendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const repoDir = path.resolve(backendDir, "..");
export const scratchDir = path.join(repoDir, ".scratch");
export const defaultConfigFile = path.join(backendDir, "config", "local.json");
export const launcherJar = path.join(scratchDir, "emulators", "firestore", "cloud-firestore-launcher.jar");

// Every port the suite listens on, by the name the config file gives it.
export const kPortNames = ["hub", "auth", "firestore", "firestoreWebsocket", "functions", "eventarc", "tasks", "storage", "logging", "google"];

export class ConfigError extends Error {}

export function loadConfig(file) {
  let config;
  try {
    config = JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (e) {
    throw new ConfigError(`cannot read the backend configuration ${file}: ${e.message}`);
  }
  const fail = (what) => {
    throw new ConfigError(`${file}: ${what}`);
  };
  if (typeof config.projectId !== "string" || !/^demo-[a-z0-9-]{1,24}$/.test(config.projectId)) {
    // A demo- project needs no login and can never reach a real project.
    fail('"projectId" must be a "demo-" project id');
  }
  if (typeof config.region !== "string" || !/^[a-z]+-[a-z]+\d+$/.test(config.region)) fail('"region" is not a region');
  if (typeof config.storageBucket !== "string" || !config.storageBucket) fail('"storageBucket" is missing');
  if (config.host !== "127.0.0.1") fail('"host" must be 127.0.0.1: the local backend never listens beyond this machine');
  const seen = new Map();
  for (const name of kPortNames) {
    const port = config.ports?.[name];
    if (!Number.isInteger(port) || port < 1024 || port > 65535) fail(`"ports.${name}" must be a port from 1024 to 65535`);
    if (seen.has(port)) fail(`"ports.${name}" and "ports.${seen.get(port)}" are both ${port}`);
    seen.set(port, name);
  }
  if (typeof config.webDomain !== "string" || !config.webDomain) fail('"webDomain" is missing');
  if (typeof config.admin?.email !== "string" || !config.admin.email.includes("@")) fail('"admin.email" is missing');
  config.admin.displayName ??= "Administrator";
  config.timeouts = { startSeconds: 120, stopSeconds: 30, ...(config.timeouts ?? {}) };
  config.firestoreJavaOptions ??= "";
  return config;
}

// Addresses a client needs, derived from the configuration.
export function endpoints(config) {
  const at = (port) => `${config.host}:${port}`;
  return {
    hub: `http://${at(config.ports.hub)}`,
    auth: `http://${at(config.ports.auth)}`,
    firestore: at(config.ports.firestore),
    functions: `http://${at(config.ports.functions)}/${config.projectId}/${config.region}`,
    storage: `http://${at(config.ports.storage)}`,
  };
}

// The folders of one instance. The default instance lives in <repo>/.scratch/backend.
export function instancePaths(stateDir) {
  const p = (...parts) => path.join(stateDir, ...parts);
  return {
    state: stateDir,
    home: p("home"),
    tmp: suiteTempDir(stateDir),
    logs: p("logs"),
    generated: p("generated"),
    firebaseJson: p("generated", "firebase.json"),
    data: p("data"),
    suiteData: p("data", "suite"),
    storageData: p("data", "storage"),
    run: p("run"),
    pids: p("run", "pids.json"),
    lock: p("run", "lock"),
    timings: p("run", "timings.json"),
    runtime: p("backend.json"),
    bootstrap: p("bootstrap"),
    admin: p("bootstrap", "admin.json"),
  };
}

// The suite's temporary folder. The Functions emulator makes its workers' Unix sockets there
// ("fire_emu_<16 hex>.sock"), and the kernel keeps at most 107 bytes of a socket's path: a longer path is cut
// short, every worker then binds the same cut path and fails with EADDRINUSE. So the folder is not inside the
// instance folder (which follows the checkout's path) but a short one of the user's own:
// <runtime>/larkspan-backend-<digest of the instance folder>, where <runtime> is XDG_RUNTIME_DIR when it is
// private, else <tmp>/larkspan-<uid>.
const kSocketPathLimit = 107;
const kWorkerSocketName = "fire_emu_0123456789abcdef.sock";

function privateFolder(dir) {
  try {
    const s = fs.lstatSync(dir);
    return s.isDirectory() && s.uid === process.getuid() && (s.mode & 0o077) === 0;
  } catch {
    return false;
  }
}

function runtimeRoot() {
  const xdg = process.env.XDG_RUNTIME_DIR;
  if (xdg && path.isAbsolute(xdg) && privateFolder(xdg)) return { dir: xdg, shared: false };
  return { dir: path.join(os.tmpdir(), `larkspan-${process.getuid()}`), shared: true };
}

function suiteTempDir(stateDir) {
  const digest = crypto.createHash("sha256").update(path.resolve(stateDir)).digest("hex").slice(0, 12);
  return path.join(runtimeRoot().dir, `larkspan-backend-${digest}`);
}

// Makes the suite's temporary folder (mode 0700), or says why it cannot be used.
export function prepareSuiteTempDir(paths) {
  const socket = path.join(paths.tmp, kWorkerSocketName);
  if (Buffer.byteLength(socket) > kSocketPathLimit) {
    throw new ConfigError(`the Functions emulator's sockets would be at ${socket} (${Buffer.byteLength(socket)} bytes), ` +
      `past the ${kSocketPathLimit}-byte limit of a Unix socket path; set XDG_RUNTIME_DIR or TMPDIR to a shorter folder`);
  }
  const root = runtimeRoot();
  if (root.shared) fs.mkdirSync(root.dir, { recursive: true, mode: 0o700 });
  // In a shared temporary folder the name can be taken by someone else first.
  if (!privateFolder(root.dir)) {
    throw new ConfigError(`${root.dir} is not a folder of yours that only you may enter; remove it or set XDG_RUNTIME_DIR`);
  }
  fs.mkdirSync(paths.tmp, { recursive: true, mode: 0o700 });
  if (!privateFolder(paths.tmp)) throw new ConfigError(`${paths.tmp} is not a folder of yours that only you may enter`);
}
