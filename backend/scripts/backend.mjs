// The local backend's control: start, stop, wipe, status and bootstrap of one instance of the emulator suite
// (Authentication, Firestore and Functions under one firebase-tools hub, plus our storage stand-in).
//
//   backend.mjs [--config FILE] [--state DIR] start [--fresh]|stop|wipe|status|bootstrap
//   backend.mjs [--config FILE] [--state DIR] mail [EMAIL] | mcp-request NAME REDIRECT STATE  (lib/tools.mjs)
//
// --fresh starts from empty data (when nothing runs yet).
// FILE defaults to backend/config/local.json (or $LARKSPAN_BACKEND_CONFIG), DIR to <repo>/.scratch/backend
// (or $LARKSPAN_BACKEND_STATE). Everything an instance writes (emulator home, temporary files, logs, data,
// process ids, bootstrap output) stays inside DIR. Processes are stopped by the ids start recorded, never by
// name. Exit codes: 0 done, 1 failed, 2 usage, 3 (status only) not running.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { parseArgs } from "node:util";

import { bootstrap } from "./lib/bootstrap.mjs";
import {
  ConfigError, backendDir, defaultConfigFile, endpoints, instancePaths, kPortNames, launcherJar, loadConfig,
  prepareSuiteTempDir, scratchDir,
} from "./lib/config.mjs";
import { kOwner, request } from "./lib/http.mjs";
import { kToolUsage, toolCommands } from "./lib/tools.mjs";
import { alive, record, signal, sleep } from "./lib/proc.mjs";
import {
  memoryReport, probes, readJson, settleFirebaseSettings, snapshotProcesses, spawnLogged, suiteEnvironment,
  writeFirebaseJson, writeJson,
} from "./lib/suite.mjs";

class Failure extends Error {}

const log = (line) => console.log(`backend: ${line}`);

// ---- instance files ----

// One start, stop or wipe at a time per instance. A lock whose holder has ended is taken over.
async function withLock(paths, action) {
  fs.mkdirSync(paths.run, { recursive: true });
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      fs.mkdirSync(paths.lock);
      break;
    } catch (e) {
      if (e.code !== "EEXIST") throw e;
      const holder = readJson(path.join(paths.lock, "holder.json"));
      if (holder && !alive(holder)) {
        fs.rmSync(paths.lock, { recursive: true, force: true });
        continue;
      }
      if (Date.now() > deadline) {
        throw new Failure(`another start, stop or wipe of ${paths.state} is running (pid ${holder?.pid ?? "?"})`);
      }
      await sleep(200);
    }
  }
  writeJson(path.join(paths.lock, "holder.json"), record(process.pid, "control"));
  try {
    return await action();
  } finally {
    fs.rmSync(paths.lock, { recursive: true, force: true });
  }
}

// The two processes start made; the rest of the suite cannot work without them.
const kRoots = ["firebase", "storage"];

function missingRoots(running) {
  return kRoots.filter((role) => !running.live.some((p) => p.role === role));
}

function intact(running) {
  return missingRoots(running).length === 0;
}

function runningProcesses(paths) {
  const pids = readJson(paths.pids);
  if (!pids) return null;
  const live = pids.processes.filter(alive);
  return live.length ? { ...pids, live } : null;
}

function portFree(port, host) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(false));
    server.listen({ port, host, exclusive: true }, () => server.close(() => resolve(true)));
  });
}

// ---- start ----

function checkPrerequisites() {
  const missing = [];
  if (!fs.existsSync(path.join(backendDir, "node_modules", "firebase-tools", "lib", "bin", "firebase.js"))) {
    missing.push("firebase-tools (backend/node_modules)");
  }
  if (!fs.existsSync(path.join(backendDir, "functions", "lib", "index.js"))) missing.push("the built functions (backend/functions/lib)");
  if (!fs.existsSync(launcherJar)) missing.push(`the Firestore launcher (${path.relative(process.cwd(), launcherJar)})`);
  if (missing.length) throw new Failure(`missing ${missing.join(", ")}; run scripts/setup first`);
}

function tail(file, lines = 25) {
  try {
    return fs.readFileSync(file, "utf8").trimEnd().split("\n").slice(-lines).join("\n");
  } catch {
    return "(no log)";
  }
}

async function start(config, paths, { fresh }) {
  checkPrerequisites();
  return withLock(paths, async () => {
    const running = runningProcesses(paths);
    if (running && intact(running)) {
      log(`already running in ${paths.state} (pids ${running.live.map((p) => p.pid).join(", ")}); nothing started`);
      printEndpoints(runningConfig(paths) ?? config);
      return 0;
    }
    if (running) {
      log(`an earlier run left pids ${running.live.map((p) => p.pid).join(", ")} behind without its ${missingRoots(running).join(" and ")}; stopping them`);
      await stopProcesses(running.processes, config, paths);
    }
    fs.rmSync(paths.pids, { force: true });
    if (fresh) removeSavedData(paths);

    const busy = [];
    for (const name of kPortNames) {
      if (!(await portFree(config.ports[name], config.host))) busy.push(`${name} ${config.host}:${config.ports[name]}`);
    }
    if (busy.length) {
      throw new Failure(`port in use: ${busy.join(", ")}. Stop whatever listens there or choose other ports in the configuration`);
    }

    prepareSuiteTempDir(paths);
    for (const dir of [paths.home, paths.logs, paths.generated, paths.data, paths.storageData, paths.run]) {
      fs.mkdirSync(dir, { recursive: true });
    }
    writeFirebaseJson(config, paths);
    settleFirebaseSettings(paths);
    const env = suiteEnvironment(config, paths);
    const stamp = new Date().toISOString();
    for (const name of ["firebase.log", "storage.log", "firebase-debug.log", "firestore-debug.log"]) {
      const file = path.join(paths.logs, name);
      // One earlier generation of each log is kept.
      if (fs.existsSync(file) && fs.statSync(file).size > 20 * 1024 * 1024) fs.renameSync(file, `${file}.old`);
      if (!name.includes("debug")) fs.appendFileSync(file, `\n==== start ${stamp}\n`);
    }

    const t0 = performance.now();
    const storage = spawnLogged(process.execPath, [
      path.join(backendDir, "storage", "server.mjs"), "--config", paths.configFile, "--data", paths.storageData,
      "--rules", path.join(backendDir, "storage.rules"),
    ], { env, cwd: paths.logs, logFile: path.join(paths.logs, "storage.log") });
    const google = spawnLogged(process.execPath, [path.join(backendDir, "google", "server.mjs"), "--config", paths.configFile],
      { env, cwd: paths.logs, logFile: path.join(paths.logs, "google.log") });

    const importArgs = fs.existsSync(path.join(paths.suiteData, "firebase-export-metadata.json"))
      ? ["--import", paths.suiteData] : [];
    const firebase = spawnLogged(process.execPath, [
      path.join(backendDir, "node_modules", "firebase-tools", "lib", "bin", "firebase.js"),
      "emulators:start", "--project", config.projectId, "--config", paths.firebaseJson,
      "--only", "auth,firestore,functions", "--non-interactive", ...importArgs, "--export-on-exit", paths.suiteData,
    ], { env, cwd: paths.logs, logFile: path.join(paths.logs, "firebase.log") });

    const roots = [record(firebase.pid, "firebase"), record(storage.pid, "storage"), record(google.pid, "google")].filter(Boolean);
    writeJson(paths.pids, { startedAt: stamp, processes: roots });

    const exited = new Map();
    for (const [name, child] of [["firebase", firebase], ["storage", storage], ["google", google]]) {
      child.once("exit", (code, sig) => exited.set(name, sig ?? code));
    }

    // Ready is every part answering in one round. A part that answered once may still fail before the rest is
    // up (a worker that cannot listen, a child that dies), so each round asks every part again.
    const ready = {};  // first answer of each part, ms after the spawn
    const checks = probes(config);
    const deadline = Date.now() + config.timeouts.startSeconds * 1000;
    // Ctrl-C while waiting takes down what was started rather than leaving it half up.
    let interrupted = null;
    const interrupt = (sig) => {
      if (!interrupted) log(`${sig}: stopping what has started`);
      interrupted = sig;
    };
    process.on("SIGINT", interrupt);
    process.on("SIGTERM", interrupt);
    let answers = {};  // the last round's
    const notUp = () => Object.keys(checks).filter((n) => !answers[n]).map((n) => (ready[n] === undefined
      ? `${n} never answered`
      : `${n} answered at ${(ready[n] / 1000).toFixed(1)} s and then stopped answering`)).join(", ");
    try {
      for (;;) {
        if (interrupted) throw new Failure(`interrupted by ${interrupted}`);
        if (exited.size) {
          const [name, how] = [...exited][0];
          const logFile = path.join(paths.logs, `${name === "storage" ? "storage" : "firebase"}.log`);
          throw new Failure(`${name} exited (${how}) before the suite was ready (${notUp()}); last lines of ${logFile}:\n${tail(logFile)}`);
        }
        const round = {};
        await Promise.all(Object.entries(checks).map(async ([n, probe]) => {
          round[n] = await probe();
          if (round[n]) ready[n] ??= Math.round(performance.now() - t0);
        }));
        answers = round;
        if (Object.values(answers).every(Boolean)) break;
        if (Date.now() > deadline) {
          throw new Failure(`not ready after ${config.timeouts.startSeconds} s: ${notUp()}; last lines of the log:\n${tail(path.join(paths.logs, "firebase.log"))}`);
        }
        await sleep(100);
      }
    } catch (e) {
      await stopProcesses(snapshotProcesses(roots), config, paths);
      fs.rmSync(paths.pids, { force: true });
      fs.rmSync(paths.tmp, { recursive: true, force: true });
      throw e;
    } finally {
      process.off("SIGINT", interrupt);
      process.off("SIGTERM", interrupt);
    }
    const totalMs = Math.round(performance.now() - t0);
    const processes = snapshotProcesses(roots);
    writeJson(paths.pids, { startedAt: stamp, processes });
    firebase.unref();
    storage.unref();
    google.unref();

    const memory = memoryReport(processes);
    writeJson(paths.timings, { startedAt: stamp, readyMs: ready, totalMs, memory, imported: importArgs.length > 0 });
    writeJson(paths.runtime, { ...config, endpoints: endpoints(config), state: paths.state, startedAt: stamp });
    log(`ready in ${(totalMs / 1000).toFixed(1)} s (${Object.entries(ready).map(([n, ms]) => `${n} ${(ms / 1000).toFixed(1)} s`).join(", ")}); resident ${memory.totalMiB} MiB`);
    printEndpoints(config);

    try {
      await announceBootstrap(config, paths);
    } catch (e) {
      log(`the suite runs, but the bootstrap failed: ${e.message}`);
      return 1;
    }
    return 0;
  });
}

function printEndpoints(config) {
  const urls = endpoints(config);
  log(`project ${config.projectId}, functions at ${urls.functions}/<name>`);
  log(`auth ${urls.auth}  firestore ${urls.firestore}  storage ${urls.storage} (bucket ${config.storageBucket})  hub ${urls.hub}`);
}

async function announceBootstrap(config, paths) {
  const { created, record: admin, file } = await bootstrap(config, paths);
  const shown = path.relative(process.cwd(), file) || file;
  if (!created) {
    log(`administrator ${admin.email} exists; its password and the first invite link are in ${shown}`);
    return;
  }
  // Shown once, on a terminal only, so that it never lands in a build or test log.
  if (process.stdout.isTTY) {
    log(`created the administrator ${admin.email} with the password ${admin.password}`);
    log(`invite link for a newcomer: ${admin.inviteLink}`);
    log(`both are kept in ${shown} (readable by you only)`);
  } else {
    log(`created the administrator ${admin.email} and an invite link; the password and the link are in ${shown}`);
  }
}

// ---- stop ----

async function stopProcesses(processes, config, paths) {
  const roots = processes.filter((p) => kRoots.includes(p.role));
  const firebase = roots.find((p) => p.role === "firebase");
  // A clean exit lets firebase-tools export the data and stop its own emulators; only it is waited for.
  if (firebase && alive(firebase)) process.kill(firebase.pid, "SIGINT");
  for (const p of roots) if (p.role === "storage") signal(p, "SIGTERM");
  const waitFor = async (list, ms) => {
    const until = Date.now() + ms;
    while (list.some(alive) && Date.now() < until) await sleep(100);
  };
  await waitFor(roots, config.timeouts.stopSeconds * 1000);
  if (roots.some(alive)) log(`still running after ${config.timeouts.stopSeconds} s; terminating`);
  for (const p of processes) signal(p, "SIGTERM");
  await waitFor(processes, 5000);
  for (const p of processes) signal(p, "SIGKILL");
  await waitFor(processes, 2000);
  const left = processes.filter(alive);
  if (left.length) throw new Failure(`could not stop pids ${left.map((p) => p.pid).join(", ")}`);
}

async function stop(config, paths) {
  return withLock(paths, async () => {
    const pids = readJson(paths.pids);
    if (!pids || !pids.processes.some(alive)) {
      fs.rmSync(paths.pids, { force: true });
      log("not running");
      return 0;
    }
    // Functions workers come and go; take the tree as it stands now, besides what start recorded.
    const roots = pids.processes.filter((p) => p.role === "firebase" || p.role === "storage");
    const all = [...pids.processes];
    for (const p of snapshotProcesses(roots)) if (!all.some((q) => q.pid === p.pid)) all.push(p);
    await stopProcesses(all, config, paths);
    fs.rmSync(paths.pids, { force: true });
    fs.rmSync(paths.runtime, { force: true });
    fs.rmSync(paths.tmp, { recursive: true, force: true });
    log("stopped");
    return 0;
  });
}

// ---- wipe ----

function removeSavedData(paths) {
  fs.rmSync(paths.data, { recursive: true, force: true });
  fs.rmSync(paths.bootstrap, { recursive: true, force: true });
}

// The configuration a running instance was started with; the file may have changed since.
function runningConfig(paths) {
  const runtime = readJson(paths.runtime);
  if (!runtime) return null;
  const { endpoints: _e, state: _s, startedAt: _t, ...config } = runtime;
  return config;
}

async function wipe(fileConfig, paths) {
  return withLock(paths, async () => {
    const running = runningProcesses(paths);
    const config = (running && runningConfig(paths)) || fileConfig;
    if (running) {
      const urls = endpoints(config);
      const steps = [
        ["Firestore", `http://${urls.firestore}/emulator/v1/projects/${config.projectId}/databases/(default)/documents`, "DELETE"],
        ["Authentication", `${urls.auth}/emulator/v1/projects/${config.projectId}/accounts`, "DELETE"],
        ["storage", `${urls.storage}/emulator/v1/reset`, "POST"],
      ];
      for (const [what, url, method] of steps) {
        const reply = await request(url, { method, headers: kOwner, timeoutMs: 30000 }).catch((e) => ({ ok: false, status: e.message }));
        if (!reply.ok) throw new Failure(`wiping ${what} failed (${reply.status})`);
      }
    }
    if (running) {
      // The saved data and the bootstrap record describe data that no longer exists.
      fs.rmSync(paths.suiteData, { recursive: true, force: true });
      fs.rmSync(paths.bootstrap, { recursive: true, force: true });
    } else {
      removeSavedData(paths);
    }
    log(running ? "wiped the running suite's data" : "wiped the saved data");
    return 0;
  });
}

// ---- status ----

async function status(fileConfig, paths) {
  const running = runningProcesses(paths);
  if (!running) {
    log(`not running (${paths.state})`);
    return 3;
  }
  const config = runningConfig(paths) ?? fileConfig;
  if (!intact(running)) {
    log(`broken: the ${missingRoots(running).join(" and ")} process ended; pids ${running.live.map((p) => p.pid).join(", ")} are left (scripts/backend stop ends them)`);
    return 1;
  }
  const checks = probes(config);
  const results = {};
  await Promise.all(Object.entries(checks).map(async ([n, probe]) => {
    results[n] = await probe();
  }));
  const memory = memoryReport(running.live);
  log(`running since ${running.startedAt}: ${running.live.map((p) => `${p.role} ${p.pid}`).join(", ")}`);
  log(`answering: ${Object.entries(results).map(([n, ok]) => `${n} ${ok ? "yes" : "NO"}`).join(", ")}`);
  log(`resident ${memory.totalMiB} MiB (${Object.entries(memory.byRoleMiB).map(([r, m]) => `${r} ${m}`).join(", ")})`);
  printEndpoints(config);
  return Object.values(results).every(Boolean) ? 0 : 1;
}

// ---- main ----

async function main() {
  let parsed;
  try {
    parsed = parseArgs({
      allowPositionals: true,
      options: { config: { type: "string" }, state: { type: "string" }, fresh: { type: "boolean" } },
    });
  } catch (e) {
    console.error(`backend: ${e.message}`);
    return 2;
  }
  const [command, ...extra] = parsed.positionals;
  const commands = { start, stop, wipe, status, bootstrap: runBootstrap, ...toolCommands };
  if (!commands[command] || (extra.length && !toolCommands[command]) || (parsed.values.fresh && command !== "start")) {
    console.error(`usage: scripts/backend [--config FILE] [--state DIR] start [--fresh]|stop|wipe|status|bootstrap\n${kToolUsage}`);
    return 2;
  }
  const configFile = path.resolve(parsed.values.config ?? process.env.LARKSPAN_BACKEND_CONFIG ?? defaultConfigFile);
  const stateDir = path.resolve(parsed.values.state ?? process.env.LARKSPAN_BACKEND_STATE ?? path.join(scratchDir, "backend"));
  try {
    const config = loadConfig(configFile);
    const paths = { ...instancePaths(stateDir), configFile };
    return await commands[command](config, paths, { fresh: !!parsed.values.fresh, args: extra });
  } catch (e) {
    if (e instanceof Failure || e instanceof ConfigError) {
      console.error(`backend: ${e.message}`);
      return 1;
    }
    throw e;
  }
}

async function runBootstrap(fileConfig, paths) {
  if (!runningProcesses(paths)) throw new Failure("not running; start it first");
  await announceBootstrap(runningConfig(paths) ?? fileConfig, paths);
  return 0;
}

process.exitCode = await main();
