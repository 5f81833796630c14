// The events area: each get-together's own circle, its end on the inbox entries, and the archiving of ended
// get-together circles.
export { eventCircleOnGathering, eventEndsOnInboxEntry } from "./event_circles";
export { archiveEndedEventCircles, archiveEndedEventCirclesNow } from "./archive";
