#pragma once

#include "platform/state/notifier_provider.h"

namespace larkspan {

// Where matching the computer's contacts against members stands.
enum class ContactMatchingPhase { idle };

// Matches contacts against members for the people screen. The router keeps it alive for as long as it
// lives. Until contacts can be read on this platform it stays idle.
class ContactMatching final : public state::Notifier<ContactMatchingPhase> {
 protected:
  ContactMatchingPhase build() override { return ContactMatchingPhase::idle; }
};

// Keep-alive.
extern const state::NotifierProvider<ContactMatching> contactMatchingProvider;

}  // namespace larkspan
