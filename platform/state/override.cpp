/*
 * Stores an override's shared parts: the definition replaced, an optional member key, and the
 * definition that builds instead.
 */
#include "platform/state/override.h"

#include <utility>

namespace state {

Override::Override(std::shared_ptr<const detail::DefBase> target, std::shared_ptr<const detail::KeyBase> key,
                   std::shared_ptr<const detail::DefBase> maker)
    : target_(std::move(target)), key_(std::move(key)), maker_(std::move(maker)) {}

}  // namespace state
