/*
 * Turns the program's fixed name into the per-user configuration folder and file paths, and
 * creates that folder on demand. SetApplicationIdentity must run first, because
 * UserConfigurationFolder answers empty until the application name equals kApplicationName.
 * UserConfigurationFile builds on that folder. MakeUserConfigurationFolder turns an empty answer
 * or a failed creation into an EVemraError, so nothing is written elsewhere.
 */
#include "app/user_folder.h"

#include "core/stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

void SetApplicationIdentity() {
  // No organisation: the folder is named after the program alone.
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

QString UserConfigurationFolder() {
  // Under another name the folder would be another one, and the settings would seem lost.
  if (QCoreApplication::applicationName() != QLatin1String(kApplicationName)) return QString();
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString UserConfigurationFile(const char* name) {
  const QString folder = UserConfigurationFolder();
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(name));
}

QString MakeUserConfigurationFolder() {
  const QString folder = UserConfigurationFolder();
  if (folder.isEmpty()) throw EVemraError("There is no per-user configuration folder for the settings and the event log");
  // QFile::encodeName gives the bytes the platform uses for file names, so std::filesystem sees
  // the same path that Qt reports.
  const std::filesystem::path path(QFile::encodeName(folder).toStdString());
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // Also rejects a path that exists but is not a folder, whatever create_directories reported for
  // it.
  if (!error && !std::filesystem::is_directory(path, error)) error = std::make_error_code(std::errc::not_a_directory);
  if (error) {
    throw EVemraError("Cannot create the folder " + folder.toStdString() + " for the settings and the event log: " +
                      error.message());
  }
  return folder;
}
