// The one Admin SDK app of the functions, made on first use so that loading the functions stays cheap.
import { getApps, initializeApp, type App } from "firebase-admin/app";

export function adminApp(): App {
  return getApps()[0] ?? initializeApp();
}
