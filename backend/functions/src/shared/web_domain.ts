// The web domain of invite links: set for a deployment, otherwise the local configuration's.
import fs from "node:fs";
import path from "node:path";

import { fail } from "./failure";

export function webDomain(): string {
  const set = process.env.LARKSPAN_WEB_DOMAIN;
  if (set) return set;
  try {
    const local = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "..", "..", "config", "local.json"), "utf8"));
    if (typeof local.webDomain === "string" && local.webDomain) return local.webDomain;
  } catch {
    // no local configuration
  }
  fail("internal", "no-web-domain", "The web domain of invite links is not configured.");
}
