/*
 * Builds the list of candidate paths from the environment, the home folder and the program's
 * folder, then takes the first one that exists as a file.
 */
#include "installation.h"

#include <QDir>
#include <QFileInfo>

namespace rt {

QStringList installationSettingsPaths(const QString& programFolder) {
    const QString named = qEnvironmentVariable("KAVRO_SETTINGS");
    // A named path is the sole candidate: if it is missing, findInstallationSettings returns
    // empty.
    if (!named.isEmpty()) return {named};
    const QString name = QStringLiteral("kavro.ini");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return {QDir(config).filePath(QStringLiteral("kavro/") + name), QDir(programFolder).filePath(name),
            QStringLiteral("/etc/kavro/") + name};
}

QString findInstallationSettings(const QString& programFolder) {
    for (const QString& path : installationSettingsPaths(programFolder))
        if (QFileInfo(path).isFile()) return path;
    return {};
}

}  // namespace rt
