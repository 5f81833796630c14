// The accounts area: account e-mails, account sync and deletion, and AI-service connection approval.
export { requestPasswordReset, sendVerificationEmail } from "./mail";
export { syncAccount, accountIndexOnProfileWrite } from "./sync";
export { deleteAccount } from "./deletion";
export { getMcpAuthorizationDetails, approveMcpAuthorization, declineMcpAuthorization } from "./mcp";
