// Callable failures as the client reads them: a code (the wire "status"), a message for diagnostics, and
// details whose "reason" is the machine-readable cause the client maps to its own failure codes.
import { HttpsError, type CallableRequest, type FunctionsErrorCode } from "firebase-functions/v2/https";

export type FailureDetails = { reason: string } & Record<string, unknown>;

// Throws the failure; never returns, so callers can use it in expression position.
export function fail(
  code: FunctionsErrorCode,
  reason: string,
  message: string,
  extra: Record<string, unknown> = {},
): never {
  const details: FailureDetails = { ...extra, reason };
  throw new HttpsError(code, message, details);
}

// The payload as a plain object; any other shape is an "invalid-argument" failure.
export function payloadObject(request: CallableRequest<unknown>): Record<string, unknown> {
  const data = request.data;
  if (data === null || data === undefined) {
    return {};
  }
  if (typeof data !== "object" || Array.isArray(data)) {
    fail("invalid-argument", "invalid-payload", "The request must be an object.");
  }
  return data as Record<string, unknown>;
}
