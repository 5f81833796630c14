// Entry point of the backend's functions. Every function is served in the one region the client calls;
// each area keeps its functions in its own folder and is exported from here.
import { setGlobalOptions } from "firebase-functions/v2";

import { kRegion } from "./shared/region";

setGlobalOptions({ region: kRegion });

export { ping } from "./system/ping";
export { backendProbe } from "./system/probe";
export * from "./accounts";
export * from "./invites";
export * from "./circles";
export * from "./events";

export * from "./chat";
export * from "./connections";
