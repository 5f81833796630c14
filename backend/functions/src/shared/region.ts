// The region the client sends every callable function to.
export const kRegion = "australia-southeast1";
