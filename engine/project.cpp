/*
 * Joins paths as plain text, so a relative data folder gives relative paths until resolve()
 * anchors them. For a program in /opt/demo, "data/app.so" becomes "/opt/demo/data/app.so".
 */
#include "engine/project.h"

#include <QCoreApplication>
#include <QDir>

namespace canopy {

Project Project::inDataFolder(const QString& dataFolder, QStringList arguments) {
  Project project;
  project.assetsPath = dataFolder + "/canopy_assets";
  project.icuDataPath = dataFolder + "/icudtl.dat";
  project.modulePath = dataFolder + "/app.so";
  project.entrypointArguments = std::move(arguments);
  return project;
}

QString Project::resolve(const QString& path) {
  if (QDir::isAbsolutePath(path))
    return path;
  return QDir(QCoreApplication::applicationDirPath()).filePath(path);
}

}  // namespace canopy
