// The chat's server side: message keys. Message and post documents are written by the client under the
// chat block of firestore.rules.
export { storeChatMessageKey } from "./keys";
