// The pieces of one run of the suite: its generated firebase.json and environment, the probes that tell when
// each part serves, and the processes it consists of. Shared by scripts/backend and the start-up benchmark.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { backendDir, endpoints, launcherJar } from "./config.mjs";
import { request } from "./http.mjs";
import { alive, commandLine, descendants, record, rssKiB } from "./proc.mjs";

export function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

export function writeJson(file, value, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const tmp = `${file}.${process.pid}`;
  fs.writeFileSync(tmp, JSON.stringify(value, null, 2) + "\n", { mode });
  fs.renameSync(tmp, file);
}

// Each probe answers true once that part of the suite serves requests.
export function probes(config) {
  const urls = endpoints(config);
  const ok = async (url, options, accept = (r) => r.ok) => {
    try {
      return accept(await request(url, { timeoutMs: 2000, ...options }));
    } catch {
      return false;
    }
  };
  return {
    hub: () => ok(`${urls.hub}/emulators`),
    auth: () => ok(`${urls.auth}/emulator/v1/projects/${config.projectId}/config`),
    firestore: () => ok(`http://${urls.firestore}/`),
    // The functions emulator answers before it has loaded the functions; the first callable proves they are.
    functions: () => ok(`${urls.functions}/ping`, { method: "POST", body: { data: {} } },
      (r) => r.ok && r.json?.result !== undefined),
    storage: () => ok(`${urls.storage}/emulator/v1/health`),
    google: () => ok(`http://${config.host}:${config.ports.google}/health`),
  };
}

// firebase.json of the instance: the project's own file with this instance's hosts and ports. firebase-tools
// takes the generated file's folder as the project folder.
export function writeFirebaseJson(config, paths) {
  const project = JSON.parse(fs.readFileSync(path.join(backendDir, "firebase.json"), "utf8"));
  const at = (name, extra = {}) => ({ host: config.host, port: config.ports[name], ...extra });
  // firebase-tools refuses files outside its project folder, so the generated folder links to the project's.
  const link = (p) => {
    const target = path.join(paths.generated, p);
    fs.rmSync(target, { force: true, recursive: false });
    fs.symlinkSync(path.join(backendDir, p), target);
    return p;
  };
  const generated = {
    firestore: { rules: link(project.firestore.rules) },
    functions: project.functions.map((f) => ({ ...f, source: link(f.source), predeploy: undefined })),
    emulators: {
      singleProjectMode: true,
      hub: at("hub"),
      auth: at("auth"),
      firestore: at("firestore", { websocketPort: config.ports.firestoreWebsocket }),
      functions: at("functions"),
      eventarc: at("eventarc"),
      tasks: at("tasks"),
      logging: at("logging"),
      ui: { enabled: false },
    },
  };
  writeJson(paths.firebaseJson, generated);
}

export function suiteEnvironment(config, paths) {
  const env = { ...process.env };
  // Nothing may lead the tools to a real project or account.
  for (const key of ["GOOGLE_APPLICATION_CREDENTIALS", "FIREBASE_TOKEN", "GOOGLE_CLOUD_PROJECT", "GCLOUD_PROJECT",
    "FIRESTORE_EMULATOR_HOST", "FIREBASE_AUTH_EMULATOR_HOST", "FUNCTIONS_EMULATOR_HOST"]) {
    delete env[key];
  }
  const storageHost = `${config.host}:${config.ports.storage}`;
  Object.assign(env, {
    HOME: paths.home,
    XDG_CONFIG_HOME: path.join(paths.home, ".config"),
    XDG_CACHE_HOME: path.join(paths.home, ".cache"),
    XDG_DATA_HOME: path.join(paths.home, ".local", "share"),
    TMPDIR: paths.tmp,
    // No update check, no usage reports, no registry look-ups from the functions runtime.
    NO_UPDATE_NOTIFIER: "1",
    npm_config_offline: "true",
    npm_config_update_notifier: "false",
    npm_config_cache: path.join(paths.home, ".npm"),
    // Not on Google Cloud: no probing of the cloud metadata server by the Google client libraries.
    METADATA_SERVER_DETECTION: "none",
    NO_COLOR: "1",
    FORCE_COLOR: "0",
    FIREBASE_EMULATORS_PATH: path.join(paths.home, "emulators"),
    FIRESTORE_EMULATOR_BINARY_PATH: launcherJar,
    // The functions' Admin SDK must never reach the hosted storage.
    FIREBASE_STORAGE_EMULATOR_HOST: storageHost,
    STORAGE_EMULATOR_HOST: `http://${storageHost}`,
  });
  if (config.firestoreJavaOptions) env.JAVA_TOOL_OPTIONS = config.firestoreJavaOptions;
  return env;
}

// firebase-tools fetches a message of the day from the internet unless its settings hold a fresh one, and
// would report usage if a login had allowed it: settle both in the instance's own home.
export function settleFirebaseSettings(paths) {
  const file = path.join(paths.home, ".config", "configstore", "firebase-tools.json");
  const settings = readJson(file) ?? {};
  settings.motd = { fetched: Date.now() };
  settings.usage = false;
  writeJson(file, settings, 0o600);
}

export function spawnLogged(command, args, { env, cwd, logFile }) {
  const out = fs.openSync(logFile, "a");
  const child = spawn(command, args, { env, cwd, detached: true, stdio: ["ignore", out, out] });
  fs.closeSync(out);
  return child;
}

// Every process of the suite as it stands: the two we started and everything they started.
export function snapshotProcesses(roots) {
  const out = [];
  for (const root of roots) {
    if (!alive(root)) continue;
    out.push(root);
    for (const pid of descendants(root.pid)) {
      const argv = commandLine(pid);
      const jar = argv.some((a) => a.includes("cloud-firestore"));
      const rec = record(pid, jar ? "firestore" : `${root.role}-child`);
      if (rec) out.push(rec);
    }
  }
  return out;
}

export function memoryReport(processes) {
  const byRole = {};
  let total = 0;
  for (const p of processes) {
    if (!alive(p)) continue;
    const kib = rssKiB(p.pid);
    byRole[p.role] = (byRole[p.role] ?? 0) + kib;
    total += kib;
  }
  return { totalMiB: Math.round(total / 1024), byRoleMiB: Object.fromEntries(Object.entries(byRole).map(([k, v]) => [k, Math.round(v / 1024)])) };
}

