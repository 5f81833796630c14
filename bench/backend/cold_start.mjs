// Cold start of the local backend: the whole suite through scripts/backend, and each emulator on its own,
// each from a new process until it answers its first request, with the resident memory once it does.
//
//   node bench/backend/cold_start.mjs [--runs N] [--port-base P]
//
// Runs on its own instance (<repo>/.scratch/backend-bench, ports from P, 18450 by default) and leaves nothing
// running. A figure, not a test: it never fails on a time.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";

import {
  backendDir, defaultConfigFile, instancePaths, kPortNames, launcherJar, loadConfig, prepareSuiteTempDir, repoDir, scratchDir,
} from "../../backend/scripts/lib/config.mjs";
import { alive, record, signal, sleep } from "../../backend/scripts/lib/proc.mjs";
import {
  memoryReport, probes, settleFirebaseSettings, snapshotProcesses, spawnLogged, suiteEnvironment, writeFirebaseJson,
  writeJson,
} from "../../backend/scripts/lib/suite.mjs";

const { values } = parseArgs({ options: { runs: { type: "string", default: "3" }, "port-base": { type: "string", default: "18450" } } });
const runs = Number(values.runs);
const base = Number(values["port-base"]);

const config = loadConfig(defaultConfigFile);
kPortNames.forEach((name, i) => (config.ports[name] = base + i));
const state = path.join(scratchDir, "backend-bench");
const paths = { ...instancePaths(state), configFile: path.join(state, "config.json") };
fs.rmSync(state, { recursive: true, force: true });
prepareSuiteTempDir(paths);
for (const dir of [paths.home, paths.logs, paths.generated, paths.storageData]) fs.mkdirSync(dir, { recursive: true });
writeJson(paths.configFile, config);
writeFirebaseJson(config, paths);
const env = suiteEnvironment(config, paths);
const check = probes(config);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function stopAll(processes) {
  for (const p of processes) signal(p, "SIGINT");
  const until = Date.now() + 20000;
  while (processes.some(alive) && Date.now() < until) await sleep(100);
  for (const p of processes) signal(p, "SIGKILL");
}

// One process tree, timed from its spawn until `ready` answers.
async function timeOne(name, command, args, ready) {
  settleFirebaseSettings(paths);
  const t0 = performance.now();
  const child = spawnLogged(command, args, { env, cwd: paths.logs, logFile: path.join(paths.logs, `${name}.log`) });
  const root = record(child.pid, name);
  let exited = false;
  child.once("exit", () => (exited = true));
  try {
    for (;;) {
      if (exited) throw new Error(`${name} exited before it answered; see ${paths.logs}/${name}.log`);
      if (performance.now() - t0 > 180000) throw new Error(`${name} did not answer within 180 s`);
      if (await ready()) break;
      await sleep(50);
    }
    const ms = performance.now() - t0;
    await sleep(500);  // let the first request's allocations settle before reading the memory
    const processes = snapshotProcesses([root]);
    return { ms, mib: memoryReport(processes).totalMiB, processes };
  } finally {
    await stopAll(snapshotProcesses([root]).concat(root ? [root] : []));
  }
}

const firebaseJs = path.join(backendDir, "node_modules", "firebase-tools", "lib", "bin", "firebase.js");
const firebase = (only) => [firebaseJs, "emulators:start", "--project", config.projectId, "--config", paths.firebaseJson,
  "--only", only, "--non-interactive"];

const alone = {
  "firestore (JAR alone)": () => timeOne("firestore-jar", "java",
    ["-jar", launcherJar, "--host", config.host, "--port", String(config.ports.firestore), "--project_id", config.projectId],
    check.firestore),
  "firestore (firebase-tools)": () => timeOne("firestore", process.execPath, firebase("firestore"), check.firestore),
  "auth (firebase-tools)": () => timeOne("auth", process.execPath, firebase("auth"), check.auth),
  "functions (firebase-tools)": () => timeOne("functions", process.execPath, firebase("functions"), check.functions),
  "storage stand-in": () => timeOne("storage", process.execPath, [path.join(backendDir, "storage", "server.mjs"),
    "--config", paths.configFile, "--data", paths.storageData, "--rules", path.join(backendDir, "storage.rules")],
  check.storage),
};

const results = {};
for (const [name, measure] of Object.entries(alone)) {
  results[name] = [];
  for (let i = 0; i < runs; i++) results[name].push(await measure());
}

// The whole suite, as developers and the test fixture start it (from empty data, bootstrap included).
const script = path.join(repoDir, "scripts", "backend");
const suite = [];
for (let i = 0; i < runs; i++) {
  const t0 = performance.now();
  execFileSync(script, ["--config", paths.configFile, "--state", state, "start", "--fresh"], { stdio: "ignore" });
  const command = performance.now() - t0;
  const timings = JSON.parse(fs.readFileSync(paths.timings, "utf8"));
  execFileSync(script, ["--config", paths.configFile, "--state", state, "stop"], { stdio: "ignore" });
  suite.push({ command, ...timings });
}

console.log(`local backend cold start, ${runs} runs each, median (min to max)\n`);
console.log("each on its own                    ready       resident");
for (const [name, rs] of Object.entries(results)) {
  const ms = rs.map((r) => r.ms);
  const mib = rs.map((r) => r.mib);
  console.log(`  ${name.padEnd(32)} ${(median(ms) / 1000).toFixed(1).padStart(5)} s (${(Math.min(...ms) / 1000).toFixed(1)}-${(Math.max(...ms) / 1000).toFixed(1)})  ${String(median(mib)).padStart(5)} MiB`);
}
console.log("\nthe whole suite (scripts/backend start --fresh)");
const totals = suite.map((s) => s.totalMs);
console.log(`  all parts answering               ${(median(totals) / 1000).toFixed(1).padStart(5)} s (${(Math.min(...totals) / 1000).toFixed(1)}-${(Math.max(...totals) / 1000).toFixed(1)})  ${String(median(suite.map((s) => s.memory.totalMiB))).padStart(5)} MiB`);
console.log(`  start command incl. bootstrap     ${(median(suite.map((s) => s.command)) / 1000).toFixed(1).padStart(5)} s`);
for (const part of Object.keys(suite[0].readyMs)) {
  console.log(`  ${(part + " answering after").padEnd(32)}  ${(median(suite.map((s) => s.readyMs[part])) / 1000).toFixed(1).padStart(5)} s`);
}
const roles = Object.keys(suite[0].memory.byRoleMiB);
console.log(`  resident by process: ${roles.map((r) => `${r} ${median(suite.map((s) => s.memory.byRoleMiB[r] ?? 0))} MiB`).join(", ")}`);
fs.rmSync(state, { recursive: true, force: true });
