// Proves that document writes reach the functions: a probe document written by the backend's own tools is
// stamped by this trigger. Clients can neither read nor write backendProbes (see firestore.rules).
import { getFirestore, FieldValue } from "firebase-admin/firestore";
import { onDocumentCreated } from "firebase-functions/v2/firestore";

import { adminApp } from "../shared/admin";

export const backendProbe = onDocumentCreated("backendProbes/{probeId}", async (event) => {
  const snapshot = event.data;
  if (!snapshot) {
    return;
  }
  await getFirestore(adminApp()).doc(snapshot.ref.path).update({ handledAt: FieldValue.serverTimestamp() });
});
