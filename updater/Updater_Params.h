#pragma once

#include "platform/xml/XMLDom.h"
#include "updater/RegParams.h"

#include <QString>
#include <QStringList>

#include <memory>

class TMemIniFile;

// The kinds of update: from the share (Path), from the application server, from one of the
// alternative paths (ExPathes); ukServerChoice leaves the choice to the server.
constexpr int ukShare = 1;
constexpr int ukServer = 2;
constexpr int ukServerChoice = 3;
constexpr int ukExPathes = 4;

// The updater's settings: five values stored per user under the program's registry root, section
// "Updater" (which kind of update to make, the share path, the alternative paths, the kind the
// server proposes, a check flag), and three that live for one run only (the resource description,
// the connection settings of a separate update server, whether the server supplied the kind).
//
// One instance per process, made by Init at start-up and freed by FreeInstance. Main thread only.
// Raises what TParams raises.
class TUpdaterParams : public TParams
{
public:
    // ARegRootKey: the program's registry root; AClientExeName: the client launcher's file name,
    // which the default resource description lists; AClientIniFile: the client ini file.
    TUpdaterParams(const QString &ARegRootKey,
                   const QString &AClientExeName,
                   const QString &AClientIniFile);

    // Creates the process's instance (replacing an earlier one) and loads it.
    static TUpdaterParams &Init(const QString &ARegRootKey,
                                const QString &AClientExeName,
                                const QString &AClientIniFile);
    // The process's instance; nullptr before Init and after FreeInstance.
    static TUpdaterParams *Instance();
    static void FreeInstance();

    int CheckUpdate() const { return GetValue(QStringLiteral("CheckUpdate")).AsInteger(); }
    void SetCheckUpdate(int AValue) { SetValue(QStringLiteral("CheckUpdate"), AValue); }
    int ServerUpdateKind() const
    {
        return GetValue(QStringLiteral("ServerUpdateKind")).AsInteger();
    }
    void SetServerUpdateKind(int AValue) { SetValue(QStringLiteral("ServerUpdateKind"), AValue); }
    // The stored kind as it is.
    int _UpdateKind() const { return GetValue(QStringLiteral("UpdateKind")).AsInteger(); }
    void Set_UpdateKind(int AValue) { SetValue(QStringLiteral("UpdateKind"), AValue); }
    // The effective kind: the server's when the stored kind is 3 (decided by the server) and the
    // server has supplied one; the stored kind otherwise.
    int UpdateKind() const { return GetUpdateKind(); }
    int GetUpdateKind() const;
    QString Path() const { return GetValue(QStringLiteral("Path")).AsString(); }
    void SetPath(const QString &AValue) { SetValue(QStringLiteral("Path"), AValue); }
    QString ExPathes() const { return GetValue(QStringLiteral("ExPathes")).AsString(); }
    void SetExPathes(const QString &AValue) { SetValue(QStringLiteral("ExPathes"), AValue); }

    QString ResData() const { return FResData; }
    void SetResData(const QString &AValue) { FResData = AValue; }
    QString ConnectionIni() const { return FConnectionIni; }
    void SetConnectionIni(const QString &AValue) { FConnectionIni = AValue; }
    bool isTakedServer() const { return FTakedServer; }
    void SetTakedServer(bool AValue) { FTakedServer = AValue; }

    // The resource description the updater starts with (INI, UPDATER, CLIENT).
    static QString DefaultResData(const QString &AClientExeName);

    // The resource description parsed; its root element RESOURCELIST. Raises the XML helpers'
    // errors for a description that is not well-formed.
    IXMLNode GetResData() const;
    // The NAME of every resource with REQUIRED exactly "1", in document order (the resources are
    // the children of the root's first RESOURCE element; none without it). Only required ones
    // are returned whatever ARequiredOnly says. Raises "XMLPr: XML node ... has no attribute
    // ..." for a required resource without NAME.
    static void GetResNames(const IXMLNode &ARoot, bool ARequiredOnly, QStringList &ANames);

    // The client ini file read into memory with every key of ConnectionIni written over it;
    // nothing is written to disk. The caller owns the result.
    std::unique_ptr<TMemIniFile> CreateConnectionIniFile() const;
    // [Updater] Downloads of the client ini file: how many files an update from the server
    // fetches at once, from 1 (the default, also for a missing, unreadable or smaller value) to
    // MaxDownloads (also for a larger one).
    int Downloads() const;
    static constexpr int MaxDownloads = 16;

protected:
    void SetDefaults() override;

private:
    QString FClientIniFile;
    QString FResData;
    QString FConnectionIni;
    bool FTakedServer = false;
};
