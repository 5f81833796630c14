/*
 * Defines the single provider through which the ContactMatching notifier is reached.
 */
#include "features/connections/data/contact_matching.h"

namespace larkspan {

const state::NotifierProvider<ContactMatching> contactMatchingProvider{"contactMatchingProvider"};

}  // namespace larkspan
