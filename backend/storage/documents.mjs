// Reads documents of the Firestore emulator for the rules' firestore.exists() and firestore.get(), as the
// administrator. Gives the fields as plain values (timestamps as Date), or null when there is no document.
export function documentReader(config) {
  const base = `http://${config.host}:${config.ports.firestore}/v1/projects/${encodeURIComponent(config.projectId)}` +
    "/databases/(default)/documents";
  return async (documentPath) => {
    const encoded = documentPath.split("/").map(encodeURIComponent).join("/");
    const reply = await fetch(`${base}/${encoded}`, {
      headers: { authorization: "Bearer owner" },
      signal: AbortSignal.timeout(5000),
    });
    if (reply.status === 404) return null;
    if (!reply.ok) throw new Error(`reading ${documentPath} failed with HTTP ${reply.status}`);
    return plainFields((await reply.json()).fields ?? {});
  };
}

function plainFields(fields) {
  return Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, plainValue(v)]));
}

export function plainValue(v) {
  if ("nullValue" in v) return null;
  if ("booleanValue" in v) return v.booleanValue;
  if ("integerValue" in v) return Number(v.integerValue);
  if ("doubleValue" in v) return v.doubleValue;
  if ("stringValue" in v) return v.stringValue;
  if ("timestampValue" in v) return new Date(v.timestampValue);
  if ("arrayValue" in v) return (v.arrayValue.values ?? []).map(plainValue);
  if ("mapValue" in v) return plainFields(v.mapValue.fields ?? {});
  // References, bytes and geo points: kept as their wire form, which no rule of ours compares.
  return v;
}
