#pragma once
// Where a workstation keeps its installation's settings file (kavro.ini): shared by the host, which
// reads the plant database's location from it, and the module, which reads its own connection and the
// error sound from it.
#include <QString>
#include <QStringList>

namespace rt {

// The places looked at, in order: $KAVRO_SETTINGS alone when it is set; else kavro.ini in the user's
// configuration folder ($XDG_CONFIG_HOME/kavro, by default ~/.config/kavro), beside the program's
// executable (programFolder: an installation copied into one folder), and the plant's /etc/kavro.
QStringList installationSettingsPaths(const QString& programFolder);

// The first of those that is a file; empty when there is none.
QString findInstallationSettings(const QString& programFolder);

}  // namespace rt
