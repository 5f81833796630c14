// The circles area: the circle requests and each member's connections circle.
export { createCircle, addMembers, renameCircle, setCirclePhoto, leaveCircle, respondToCircleInvitation } from "./requests";
export { connectionsCircleOnConnection } from "./connections";
