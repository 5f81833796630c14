// The chat's server side: message keys, the media documents made from stored originals, and the members'
// inbox entries. Message and post documents are written by the client under the chat block of firestore.rules.
export { storeChatMessageKey } from "./keys";
export { chatMediaOnMessageCreate, chatMediaOnPostCreate, discardMedia } from "./media";
export { chatInboxOnMessageCreate, chatInboxOnReadMark } from "./inbox";
