#pragma once

#include <QString>
#include <QtGlobal>

namespace larkspan {

// How the application writes counts. English only.

// "1,234,567", "-1,234".
QString groupedNumber(qint64 value);
// "no photos yet", "1 video", "2 photos, 1 video". A count of zero (or below) adds no part.
QString mediaCountLabel(qint64 photos, qint64 videos);
// "2 circles · 0 photos still yours". Zero counts are written out.
QString archivedHoldingsLabel(qint64 circles, qint64 photos);

}  // namespace larkspan
