// The smallest callable: proves that the client reaches the functions in the right region and project,
// that the caller's ID token is recognised, and that failures reach it in the callable wire form.
import { onCall } from "firebase-functions/v2/https";

import { callerUid } from "../shared/caller";
import { fail, payloadObject } from "../shared/failure";
import { kRegion } from "../shared/region";

const kMaxEcho = 1000;

export interface PingResult {
  echo: string;
  uid: string | null;
  region: string;
  at: string;
}

export const ping = onCall<unknown, Promise<PingResult>>(async (request) => {
  const uid = await callerUid(request);
  const { echo = "" } = payloadObject(request);
  if (typeof echo !== "string") {
    fail("invalid-argument", "invalid-echo", "echo must be text.");
  }
  if (echo.length > kMaxEcho) {
    fail("invalid-argument", "echo-too-long", `echo must be at most ${kMaxEcho} characters.`, { max: kMaxEcho });
  }
  return { echo, uid, region: kRegion, at: new Date().toISOString() };
});
