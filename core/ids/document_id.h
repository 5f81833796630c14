#pragma once

#include <QString>

namespace larkspan {

// Whether a text may stand as one segment of a document path: not empty and without "/". Ids that come from
// routes and from the backend's results are checked with it before a path is built from them.
bool isDocumentId(const QString& id);

}  // namespace larkspan
