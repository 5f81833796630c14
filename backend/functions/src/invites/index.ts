// The invitation area: invite links and the allowance, the join flow through a link, and invite e-mails.
export { getInviteAllowance, createInviteLink, revokeInviteLink } from "./links";
export { previewInviteLink, startInviteSignup, completeInviteSignup, abandonInviteSignup, sweepInviteSignups } from "./signup";
export { sendInviteEmail } from "./email";
