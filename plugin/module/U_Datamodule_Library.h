#pragma once
// The module's shared non-visual container: the one database component "Data_Base" through which every
// statement runs, the language dispatcher and the localizer of the grid and editor widgets.
#include "language_dispatcher.h"
#include "localizer.h"

#include <database/database.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kv {

// Installation settings for a connection the module opens by itself (never needed when the host hands
// its connection over). Read from an INI file:
//   [Database]  Engine=sqlite  Server=<database service or file>  Login=<user>  Password=<password>
//   [Role]      Name=KAVRO_USER  Password=<application role password>
// The passwords are secrets: they are never shown, logged or written anywhere by the module.
struct InstallationSettings {
    QString engine = QStringLiteral("sqlite");
    QString server;
    QString login;
    QString password;
    QString roleName = QStringLiteral("KAVRO_USER");
    QString rolePassword;

    // Raises rt::Error when the file does not exist or names no server.
    static InstallationSettings load(const QString& iniPath);
    // Where the file is looked for, in order: $KAVRO_SETTINGS alone when set; else kavro.ini in the user's
    // configuration folder (~/.config/kavro), beside the program's executable, and in /etc/kavro.
    static QStringList searchPaths();
    // The first of those that exists (none: the plant's, /etc/kavro/kavro.ini).
    static QString defaultPath();
};

class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    // programDir: the folder of the host program's executable, where the translation file is looked
    // for (empty: the running program's folder).
    explicit TDataModule_Library(const QString& programDir = QString());
    ~TDataModule_Library() override;

    db::Database Database1{QStringLiteral("Data_Base")};
    TsiLangDispatcher* siLangDispatcher_Main = nullptr;
    TcxLocalizer* cxLocalizer = nullptr;

    // Runs after every connection Database1 opens by itself (not when attached to a host's handle).
    void Database1AfterConnect(db::Database& Sender);
    // Makes codigo_empresa the current company of the database session.
    void SetEmpresa(double codigo_empresa);

    // Opens a connection of the module's own from installation settings (then Database1AfterConnect runs).
    void ConectarPelaInstalacao(const InstallationSettings& settings);

    static QString translationFileName() { return QStringLiteral("traducaodevexpress.ini"); }
    QString translationFilePath() const;

private:
    void DataModuleCreate();
    QString programDir_;
    QString roleName_;
    QString rolePassword_;
};

// The module's data module (created at load, freed by LibExit).
extern TDataModule_Library* DataModule_Library;

}  // namespace kv
