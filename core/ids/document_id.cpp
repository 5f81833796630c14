/*
 * Tests the text alone; whether such a document exists stays open.
 */
#include "core/ids/document_id.h"

namespace larkspan {

bool isDocumentId(const QString& id) {
  return !id.isEmpty() && !id.contains(u'/');
}

}  // namespace larkspan
