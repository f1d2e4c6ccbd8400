#pragma once

#include "platform/core/Unknown.h"
#include "platform/xml/XMLDom.h"
#include "updater/ClientUpdateClasses.h"
#include "updater/server/NServerExec.h"
#include "updater/server/NServerIntf.h"

#include <QString>
#include <QStringList>

#include <vector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class NServerScope;
class TNServer;
class TProgForm;

// The update engines: an engine knows which resources make up the installation, tells whether
// the installation differs from a reference set, and brings it in line inside one update
// transaction (TUpdaterTransaction). TUpdateEngine is the common base and also carries the class
// operations around an update: the path lookup, loading the update parameters from the
// application server, the connection to a separate update server and starting the updater.
// TUpdateFromShare takes the reference set from a folder or network share.
//
// Main thread only. Failures are raised as ENError (code -1) after being logged.

// How callers drive an engine. The slot order is part of the contract with the client.
class IUpdateEngine : public IUnknown
{
public:
    static constexpr GUID IID = MakeGUID("{8782DE51-506C-4A0F-BD16-A5AE8F2CF70B}");

    // A copy of the names of the required resources.
    virtual QStringList GetRequiredResources() = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual bool HasUpdates() = 0;
    virtual void ApplyUpdate(const QStringList &ANames) = 0;
    virtual QString GetEngineParams() = 0;

protected:
    ~IUpdateEngine() = default;
};

// The base of the engines; held through IUpdateEngine, freed by the last release.
class TUpdateEngine : public TInterfacedObject<IUpdateEngine>
{
public:
    // Reads the resource description of the updater's parameters (TUpdaterParams must exist).
    // Raises the XML errors of a description that is not well-formed.
    TUpdateEngine();
    ~TUpdateEngine() override;

    // IUpdateEngine. The engines override the operations after GetRequiredResources; the base
    // begins and ends an update with nothing to do and has no parameters.
    QStringList GetRequiredResources() override { return FResNames; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    QString GetEngineParams() override { return QString(); }

    // The folder of the running program with a trailing separator.
    static QString GetExePath();
    // The first item of a ";"-separated list (blanks separate unquoted items too) that is an
    // existing folder, as written. None: logs "Ни один путь из списка ... не доступен. " and
    // raises it as ENError when ARaiseException, otherwise returns an empty text.
    static QString LookupPath(const QString &APathes, bool ARaiseException);
    // The updater's command line for a client that starts it: the client's own arguments,
    // "/ROOTPROCESS:<pid>", "/UPDATEMODE" unless interactive, then the engine's parameters.
    static QString UpdaterArguments(bool AInteractive, const QString &AEngineParams);
    // Starts the updater next to the running program with UpdaterArguments; the result of the
    // start is not checked.
    static void StartUpdater(bool AInteractive, const QString &AEngineParams);
    // Asks the application server (the process's session) for the update parameters and stores
    // what it supplies in TUpdaterParams. Raises the session's and the reply's errors, and
    // EConvertError for a "client_update_type_default" that is not a decimal integer.
    static void LoadParamsFromServer();
    // False when no separate update server is configured (ConnectionIni empty); otherwise opens
    // a new session with it and hands it to AServer. A failing open frees the session, leaves
    // AServer empty and raises again.
    static bool GetUpdateServerConnection(std::unique_ptr<TNServer> &AServer);

    // The installation folder the engine works on: GetExePath unless set otherwise.
    QString ExePath() const { return FExePath; }
    void SetExePath(const QString &AValue);

    // The PATH masks of the named resources (names ignore case), without empties and duplicates,
    // in order of first appearance.
    QStringList GetResourceMasks(const QStringList &ANames) const;
    // Moves an existing file aside to ATarget + ".~del" and records the backup in the update
    // transaction. Raises ENError "Не удалось обновить файл: <target>" after three failed
    // renames, and EOSError when an old backup cannot be made writable.
    void MoveToDeleted(const QString &ATarget);

    // A line to the log of UpdaterServices.
    static void Log(const QString &AText);

protected:
    // The updater's folder, with a trailing separator.
    QString FExePath;
    // The resource description (its root RESOURCELIST), as a document node and as a DOM element.
    IXMLNode FResData;
    IXMLDOMElement FResDataElement;
    // The required resources.
    QStringList FResNames;
};

// The engine that takes the reference set from a folder or network share holding a complete
// installation (one with the server-interface library).
class TUpdateFromShare : public TUpdateEngine
{
public:
    // AUpdatePath: the share folder; AExShare: it came from the extended path list.
    TUpdateFromShare(const QString &AUpdatePath, bool AExShare);
    ~TUpdateFromShare() override;

    using TChangeProc = std::function<void(const QString &AName, TActionUpdate AAction)>;

    // Compares the files of the masks on the share with the installation and calls AProc with
    // actCopy for every share file that is missing or different locally, then with actDelete for
    // every local file the share lacks. Nothing happens for an empty share path. Raises ENError
    // for a share that is missing or no installation, and for a name that would leave either
    // folder, before AProc is called at all.
    void CompareWithShare(const QStringList &AMasks, const TChangeProc &AProc);
    // Stages the share's file as target + ".~new" (reusing an equal leftover), the current file
    // moved aside first.
    void CopyFromShare(const QString &AName);
    // Reports and makes one change.
    void ProcessChange(const QString &AName, TActionUpdate AAction);
    void FlagUpdate(const QString &AName, TActionUpdate AAction);

    QString UpdatePath() const { return FUpdatePath; }
    bool ExShare() const { return FExShare; }
    // The open progress window of ApplyUpdate, or nullptr.
    TProgForm *ProgForm() const { return FProgForm.get(); }

    // The name of the server-interface library; a share without it is no installation.
    static QString ServerLibraryName();

    // True when at least one file would be copied or removed; no progress window.
    bool HasUpdates() override;
    // Brings the files of the named resources in line with the share in one transaction,
    // rolled back on any failure.
    void ApplyUpdate(const QStringList &ANames) override;
    // "/UPDATESHAREPATH:<share>".
    QString GetEngineParams() override;

private:
    QString FUpdatePath;
    bool FExShare = false;
    bool FIsUpdate = false;
    std::unique_ptr<TProgForm> FProgForm;
};

// A file of an update from the server on its way in: what the main thread prepared before its
// download (the current file moved aside, the staged file's state) and the way back into the
// transaction once it is fetched.
struct TStagedDownload
{
    QString Name;       // as the comparison reply names it
    QString Staged;     // the staged (".~new") file
    uint32_t CRC = 0;   // the server's CRC-32 of the content; 0: unknown
    bool Whole = false; // the staged file of an earlier run is the content already
    // A staged file of an interrupted run is continued from its length, its checksum so far
    // going on over the rest.
    int64_t ResumeAt = 0;
    uint32_t ResumeCRC = 0;
};

// What a download takes from a file reply: the Base64 text of its first FILE element and the
// root's attributes "part_size", "finished" and "time" (empty when absent).
struct TPieceReply
{
    QByteArrayView Text; // a view into the reply
    QString PartSize;
    QString Finished;
    QString Time;
};

// Reads a file reply of the one shape servers send, without building a document:
// <CLIENTUPDATE a="v" ...><FILE>Base64</FILE></CLIENTUPDATE> or with <FILE/>, attributes in
// double quotes without references or control characters in their values, the text canonical
// Base64 (decoded into ABytes, whose memory is reused), nothing but blanks and line ends after the
// root. False for anything else (a declaration, comments, notes to the user, line breaks in the
// text, another layout): the caller reads those replies as documents. Both readings of a reply
// this accepts agree.
bool ScanPieceReply(QByteArrayView AReply, TPieceReply &APiece, QByteArray &ABytes);

// A file's first piece to be asked for ahead of its turn, and the call once it is made.
struct TPieceAhead
{
    QString Name; // as the comparison reply names it; empty: none
    int64_t Offset = 0;
    std::optional<TXMLUtf8Call> Call;
};

// What one download needs of the thread it runs on.
struct TDownloadContext
{
    TPackedReply Reply; // the reply of the piece in hand
    QByteArray Text;    // its unpacked text, one buffer reused
    QByteArray Piece;   // its decoded content, one buffer reused
    // One file at a time: the first piece of the next file, asked for while the last piece of
    // this one is written (Next, set before each download), and the call made for it (Sent),
    // which that file's download finishes when it asks for the same piece.
    TPieceAhead Next;
    TPieceAhead Sent;
    // Runs the steps that belong to the main thread (questions to the user, messages, the log)
    // there; empty on the main thread itself, whose windows are repainted between pieces.
    TNServerStepRunner Route;
    // Set when another download has failed: this one ends at its next piece.
    const std::atomic<bool> *Stop = nullptr;
};

// The engine that takes the reference set from the application server, or from a separate update
// server when the application server named one (BeginUpdate makes that session current until
// EndUpdate). The server compares the inventory sent to it and answers the changes; the engine
// fetches every file to copy in pieces and applies the changes in one update transaction. Names
// in replies are confined to the installation folder: a name that would leave it fails the run
// with ENError before any file is touched. Raises the session's errors, ENError (also for an
// empty piece that is not the last, which would never end, and for a piece larger than asked
// for), the platform's assertion failure for
// a piece of the wrong size, its conversion error for an unreadable "finished" and its file
// errors.
class TUpdateFromServer : public TUpdateEngine
{
public:
    TUpdateFromServer();
    // Puts the application server's session back if EndUpdate was not called.
    ~TUpdateFromServer() override;

    // Logs the start; makes the update server's session current when one is configured.
    void BeginUpdate() override;
    // Makes the application server's session current again and closes the update server's.
    void EndUpdate() override;
    // Whether the server names any change for the required resources.
    bool HasUpdates() override;
    // Brings the files of the named resources in line with the server inside one update
    // transaction, rolled back on any failure.
    void ApplyUpdate(const QStringList &ANames) override;

    // The reply's root element of a comparison of the installation's files of the named
    // resources with the server's.
    IXMLDOMElement CompareWithServer(const QStringList &ANames);
    // Appends one FILE element (NAME, SIZE, TIME, CRC) per file of the masks in the installation
    // to AContainer. Raises ENError when the installation folder is missing.
    void AddLocalFiles(const QStringList &AMasks, const IXMLDOMElement &AContainer);
    // Fetches the named file in pieces to its staged name (a leftover staged file with the given
    // non-zero CRC-32 is kept instead, or continued when it is shorter), the current file moved
    // aside first, and records it. With a non-zero CRC-32 the fetched content is checked against
    // it: a mismatch fetches the file once more from its start, a second one fails the run.
    void DownloadFile(const QString &AName, uint32_t ACRC);
    // DownloadFile's first step, on the main thread: the log line, the folder, the current file
    // moved aside, and what an earlier run left staged.
    TStagedDownload PrepareDownload(const QString &AName, uint32_t ACRC);
    // The first piece of the next file to copy from AFrom on, to be asked for ahead; none when
    // there is none or its staged file is whole already. Reads, changes nothing.
    TPieceAhead NextPiece(const std::vector<IXMLDOMElement> &AFiles, size_t AFrom);
    // DownloadFile's fetch into the staged file, on any thread (see TDownloadContext).
    static void FetchFile(const TStagedDownload &AFile, TDownloadContext &AContext);

    // The installation-relative form of a reply name: its leading "\" dropped. Raises ENError
    // for a name that would leave the installation or that the file system cannot hold (a level
    // or the whole name too long in bytes, with the staging suffix) or that ends with the
    // update's own staging or backup suffix.
    static QString ConfinedName(const QString &AName);
    // The installation-relative name a reply's file is installed under: ConfinedName, with the
    // server-interface library renamed so that the copy a running client holds
    // is never overwritten. Raises ENError for a name that would leave the installation.
    static QString LocalFileName(const QString &AName);
    // The largest piece asked for per request.
    static constexpr int MaxPieceSize = 100000;

    // The open progress window of ApplyUpdate, or nullptr.
    TProgForm *ProgForm() const { return FProgForm.get(); }

private:
    // Runs a request on the current session and returns the root element of its reply, after the
    // reply's warnings and hints were shown.
    static IXMLDOMElement Execute(const IXMLDOMElement &ARequest);

    // The update server's session while it is current.
    std::unique_ptr<TNServer> FUpdateServer;
    // Puts the update server in the place of the process's session while it is used; ends
    // before the session it points to.
    std::unique_ptr<NServerScope> FServerScope;
    std::unique_ptr<TProgForm> FProgForm;
    // Applies the reply's changes with up to ADownloads files fetched at once (ApplyUpdate's
    // steps inside the transaction).
    void ApplyOverlapped(const std::vector<IXMLDOMElement> &AFiles, int ADownloads);

    // The downloads of the main thread.
    TDownloadContext FDownload;
};
