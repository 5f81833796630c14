/*
 * Refuses ids that are empty or would add a path segment.
 */
#include "features/invites/domain/membership_repository.h"

namespace larkspan {

bool isDocumentId(const QString& id) {
  return !id.isEmpty() && !id.contains(u'/');
}

}  // namespace larkspan
