// The Node Admin SDK on the same emulator, as the baseline of the client's figures: one app fills a collection
// with <preload> documents, a second app listens to it (the time to its first snapshot is measured), then the
// first writes <count> more documents one at a time and the time until each shows in the listener is measured.
// Prints {"firstSnapshotMs": ..., "latencies": [...]} as JSON.
// Usage: node admin_latency.mjs <functions folder with node_modules> <host:port> <project> <count> [preload]
import { createRequire } from 'node:module';
import path from 'node:path';

const [, , functionsDir, host, projectId, countText, preloadText = '0'] = process.argv;
process.env.FIRESTORE_EMULATOR_HOST = host;
const require = createRequire(path.join(functionsDir, 'package.json'));
const { initializeApp } = require('firebase-admin/app');
const { getFirestore } = require('firebase-admin/firestore');

const reader = getFirestore(initializeApp({ projectId }, 'reader'));
const writer = getFirestore(initializeApp({ projectId }, 'writer'));
const count = Number(countText);
const preload = Number(preloadText);
const collection = `fsbench_node_${preload}_${Date.now()}`;
for (let start = 0; start < preload; start += 500) {
  const batch = writer.batch();
  for (let i = start; i < Math.min(preload, start + 500); i++)
    batch.set(writer.collection(collection).doc(`p${String(i).padStart(5, '0')}`), { i, text: `preloaded ${i}` });
  await batch.commit();
}
const waiting = new Map();
let ready;
const first = new Promise((resolve) => (ready = resolve));
const listenStart = performance.now();
const unsubscribe = reader.collection(collection).onSnapshot((snap) => {
  ready(performance.now() - listenStart);
  for (const change of snap.docChanges()) {
    const done = waiting.get(change.doc.id);
    if (done) {
      waiting.delete(change.doc.id);
      done(performance.now());
    }
  }
});
const firstSnapshotMs = await first;
const latencies = [];
for (let i = 0; i < count; i++) {
  const id = `d${i}`;
  const seen = new Promise((resolve) => waiting.set(id, resolve));
  const start = performance.now();
  await writer.collection(collection).doc(id).set({ i });
  latencies.push((await seen) - start);
}
unsubscribe();
console.log(JSON.stringify({ firstSnapshotMs, latencies }));
process.exit(0);
