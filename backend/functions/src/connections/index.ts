// The connections area: requests and their answers, connections, blocks, finding people by contact hashes,
// and invitations by e-mail address.
export { sendConnectionRequest, respondToRequest, cancelConnectionRequest, removeConnection, blockPerson, unblockPerson } from "./requests";
export { findPersonByEmail, matchContacts } from "./lookup";
export { inviteByEmail, claimInvites } from "./email";
