#pragma once

#include "tools/appserver/PieceCache.h"
#include "tools/appserver/Providers.h"

#include <QString>

// The CLIENTUPDATE provider of the development server: it makes appserver a small update server
// for one reference installation folder. Actions:
// - get_resource_description: the update settings the updater loads at start (the resource
//   description, the proposed update kind, the share and path list, the connection of a separate
//   update server);
// - compare_files: the changes that bring the client's inventory in line with the reference
//   folder for the masks of the requested resources;
// - get_file: a reference file in Base64 pieces of at most 100000 bytes.
// Names in replies carry a leading "\" (the client installs "\tolvex.so" under its special
// name); names in requests are confined to the reference folder (no "..", no absolute path, no
// drive, no empty level) or the request is refused with BadRequest.
// The handler is stateless apart from its configuration; any worker thread may call it.

struct TClientUpdateConfig
{
    QString Reference;           // the reference installation folder; empty: no file actions
    QString ResourceDescription; // XML text; empty: the client's default description
    QString UpdateKind;          // client_update_type_default; empty: not sent
    QString ShareFolder;         // client_share_folder; empty: not sent
    QString PathesList;          // client_pathes_list; empty: not sent
    QString UpdateServerIni;     // update_server_ini (ini text); empty: not sent
    QString UpdaterParamsIni;    // the ini child of client_updater_params; empty: not sent
};

// The largest piece get_file answers with.
inline constexpr qint64 ClientUpdateMaxPiece = 100000;

// The client's default resource description: INI (*.INI, optional), UPDATER (the updater) and
// CLIENT (the launcher, *.OCX, KILLCACHE.BAT, *.BPL).
QString DefaultClientResourceDescription();

// The provider's handler over the configuration.
TProviderHandler ClientUpdateProvider(TClientUpdateConfig config);

// The cache key of the piece a get_file task asks for, as the file is now; false for any other
// task and for a request the provider refuses (its handler answers the refusal).
bool ClientUpdatePieceKey(const TClientUpdateConfig &config,
                          const TTaskContext &task,
                          TPieceKey &key);
// Puts the reply of every piece of every file of the reference folder into the cache, framed as
// a client that asks for compression receives it, in pieces of the largest size; returns the
// number of pieces built.
qsizetype WarmPieceCache(const TClientUpdateConfig &config, TPieceCache &cache);
