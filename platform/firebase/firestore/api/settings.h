#pragma once

#include <QString>

namespace fb::firestore {

struct Settings {
  // "host:port" of the service; the app's endpoints give the emulator's or the hosted one.
  QString host = QStringLiteral("firestore.googleapis.com");
  bool sslEnabled = true;
  // Keep documents, query results and pending writes on disk across restarts.
  bool persistenceEnabled = true;
  // Parent folder of the caches (one LevelDB folder per project, database and user below it). Empty: the
  // application's local data folder.
  QString cacheDirectory;
  QString databaseId = QStringLiteral("(default)");
};

}  // namespace fb::firestore
