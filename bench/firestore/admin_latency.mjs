// Write-to-snapshot latency with the Node Admin SDK on the same emulator: one app listens to a collection, a
// second app writes documents to it one at a time; prints the latencies as JSON.
// Usage: node admin_latency.mjs <functions folder with node_modules> <host:port> <project> <count>
import { createRequire } from 'node:module';
import path from 'node:path';

const [, , functionsDir, host, projectId, countText] = process.argv;
process.env.FIRESTORE_EMULATOR_HOST = host;
const require = createRequire(path.join(functionsDir, 'package.json'));
const { initializeApp } = require('firebase-admin/app');
const { getFirestore } = require('firebase-admin/firestore');

const reader = getFirestore(initializeApp({ projectId }, 'reader'));
const writer = getFirestore(initializeApp({ projectId }, 'writer'));
const count = Number(countText);
const collection = `fsbench_node_${Date.now()}`;
const waiting = new Map();
let ready;
const first = new Promise((resolve) => (ready = resolve));
const unsubscribe = reader.collection(collection).onSnapshot((snap) => {
  ready();
  for (const change of snap.docChanges()) {
    const done = waiting.get(change.doc.id);
    if (done) {
      waiting.delete(change.doc.id);
      done(performance.now());
    }
  }
});
await first;
const latencies = [];
for (let i = 0; i < count; i++) {
  const id = `d${i}`;
  const seen = new Promise((resolve) => waiting.set(id, resolve));
  const start = performance.now();
  await writer.collection(collection).doc(id).set({ i });
  latencies.push((await seen) - start);
}
unsubscribe();
console.log(JSON.stringify({ latencies }));
process.exit(0);
