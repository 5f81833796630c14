#pragma once

#include <QString>
#include <QStringList>

namespace canopy {

// What the engine runs: the asset folder, the ICU data file, the application module and the arguments handed
// to the module's entry point. Relative paths are resolved against the folder of the running program.
struct Project {
  QString assetsPath;
  QString icuDataPath;
  QString modulePath;
  QString entrypoint;  // empty: the module's default entry point
  QStringList entrypointArguments;

  // The standard layout inside a data folder: "<data>/canopy_assets", "<data>/icudtl.dat", "<data>/app.so".
  static Project inDataFolder(const QString& dataFolder, QStringList arguments);

  // `path` made absolute against the program's folder when it is relative.
  static QString resolve(const QString& path);

  bool operator==(const Project&) const = default;
};

}  // namespace canopy
