/*
 * Hands child and parent straight to SingleChildView; the provider container is accepted but not
 * read.
 */
#include "features/calls/presentation/call_hosts.h"

namespace larkspan {

CallHost::CallHost(state::ProviderContainer&, QWidget* child, QWidget* parent)
    : SingleChildView(child, parent) {}

OngoingCallBar::OngoingCallBar(state::ProviderContainer&, QWidget* child, QWidget* parent)
    : SingleChildView(child, parent) {}

}  // namespace larkspan
