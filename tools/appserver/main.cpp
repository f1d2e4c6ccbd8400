/*
 * Parses the command line into the settings of the core server, the client-update provider and the
 * exchange providers. It then builds the server, registers the providers and serves on a worker
 * thread until a stop signal arrives. Switch errors end the process with status 2 and a hint to
 * --help, while errors while building the server end it with status 1. Several registrations are
 * handed the handler already registered under the same name, so their order in main decides which
 * handler sees a request first.
 */
#include "tools/appserver/AppServer.h"
#include "tools/appserver/ClientUpdateProvider.h"
#include "tools/appserver/TarvoDocProviders.h"
#include "tools/appserver/TarvoListProviders.h"
#include "tools/appserver/TarvoProviders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

// appserver: the development application server (see AppServer.h). Switches below; it prints
// "listening on 127.0.0.1:<port>" as its first line and serves until SIGINT or SIGTERM.

namespace {

// Printed verbatim by --help and -h. Nothing in ParseSwitches reads this text, so a new switch
// must also be described here.
const char *const HelpText =
        R"(Usage: appserver [switches]

The development application server: the HTTP entry point of the server protocol on 127.0.0.1.
Every POST is one call: a form body (method, sessionid and the method's parameters) or a binary
body (the task, plain or "gzipv2" + gzip, with the request headers "method" and "sessionid").
Methods: job_process, job_start, job_cancel, job_get_status, job_fetch, get_metadata.
Providers: SESSIONPROVIDER (login, crtlogin, logout, check_sessions_count), PUBLIC
(get_version_info, verify_cert), DATASETFETCH (fetch, over the sample data set provider "Sample"),
ECHO (echo: the task as received; text: the text of its TEXT element exactly as sent; payload:
a DATA element of `size` characters), CLIENTUPDATE
(get_resource_description, compare_files, get_file: see --reference).
TARVO_IMPORT_ACTION (prepare_task, run_task, update_document: see --tarvo-script); DATASETFETCH
also serves the exchange document types of the provider "TARVO_FK_DOC_TYPE".
DATASETFETCH also serves "ORG" (the organisations: ID, CAPTION) and "TARVOLINKDOC" (the documents
linked to MASTER_ID). TARVOEXPORTDOC (get, save, gen_number: the exchange documents, two linked
samples 5001 and 5002 to start with), TARVO_IMPORT_ACTION get_version (recognises an exchange
file; --tarvo-script may give <APP_CONNECT MARKER="..."> rules), TARVO_PROCESS_ACTION load_file.
TARVODOC (delete: ID and VERSION of a document), REP_VERSION and TARVO_VERSION (get); DATASETFETCH
also serves the exchange documents "TARVODOC" (filters DOCUMENTCLASS_ID_LIST, DOC_NUMBER with
DOC_NUMBER_STRICT, MARKER_ID_LIST, EXTSTATUS_ID_LIST, DISPSTATUS_ID, AUTHOR_ID, DATE_FROM/TO,
CARRY_FROM/TO, BUDGET_ID), their external statuses "EXTSTATUS" and authors "DOC_AUTHOR".
Tasks must carry the right TRUST_CODE; replies are "gzipv2"-framed when the task has zip_result="1".
Prints "listening on 127.0.0.1:<port>" first; logs one line per request to stderr; stops on
SIGINT or SIGTERM.

Switches (a value follows as the next argument or after "="):
  --port N                 port to listen on (default 8080; 0 picks a free port)
  --user NAME:PASSWORD     a user (repeatable); without any, the user admin:admin.
                           The anonymous user "nobody" with the empty password always exists
  --cert SERIAL:NAME       a certificate serial number that logs NAME in by crtlogin (repeatable)
  --session-conflict MODE  answer of check_sessions_count: none (never a conflict), ask (always a
                           conflict the user may override), deny (always one that forbids the
                           login), open (default: a conflict when the login has an open session;
                           a new login closes the old session; the anonymous user
                           "nobody" may have any number of sessions)
  --job-polls N            tasks other than SESSIONPROVIDER and PUBLIC answer "job started:<id>";
                           the job reports N incomplete statuses (k of N done), then complete.
                           job_start always starts a job (N incomplete polls, 0 by default)
  --first-job-id N         id of the first job (default 1)
  --server-version TEXT    version reported by PUBLIC get_version_info
  --fault TARGET[:N]=KIND  inject a fault (repeatable). TARGET: a method (job_process, ...), a
                           provider (ECHO) or provider/action (SESSIONPROVIDER/login), or * for
                           every request; :N only the Nth matching request (from 1), else every
                           one. KIND:
                             drop                   close the connection without a reply
                             reset                  abort the connection (TCP reset)
                             delay:MS               wait MS milliseconds, then answer normally
                             gate:COUNT             hold the first COUNT matching requests
                                                    until all of them are waiting (at most
                                                    10 s), then answer them normally (no :N)
                             http:STATUS[:REASON]   answer with that HTTP status
                             error:CODE[:MESSAGE]   answer "error:" + an error document
                             exception:CODE[:MESSAGE]  answer "exception:" + an error document
                             ignorable:CODE[:MESSAGE]  an ignorable "error:" document; a task
                                                    carrying ignore_exception id=CODE passes
                             qor:TEXT               answer "QOR-" + TEXT
                             reply:TEXT             answer TEXT in place of the reply
                             attr:NAME=VALUE        the reply with its root attribute NAME
                                                    set to VALUE (e.g. part_size, finished)
                             truncate               send the first half of the reply's body
                                                    (after "gzipv2" framing) only
                           e.g. --fault 'job_process:3=drop' --fault 'ECHO=qor:0042 Нет доступа'
  --reference DIR          the reference installation folder of the CLIENTUPDATE provider
                           (an update server for that folder). compare_files takes the masks
                           of the requested resources from the resource description; a
                           reference file is to copy when the client lacks it or its size or
                           CRC-32 differs; a client file matching the masks that the reference
                           lacks is to delete. Reply names start with "\". get_file answers
                           pieces of at most 100000 bytes (part_size, finished, time and the
                           Base64 piece in FILE). Request names must stay inside the folder
                           (no "..", absolute path or drive): error 3 otherwise
  --piece-cache MB         keep the compressed get_file replies served, up to MB megabytes
                           (default 1024; 0 keeps none): a second client asking for the same
                           piece gets the kept reply. A reply is keyed by the file, the offset,
                           the piece size and the file's size and modification time, so a
                           changed file is never answered from the cache. Once the bound is
                           reached, further replies are built but not kept
  --warm                   fill the piece cache before listening: every piece of every file of
                           --reference, as a client asking for compression receives it
  --resource-description FILE  the resource description sent by get_resource_description
                           (default: the client's own: INI, UPDATER, CLIENT)
  --update-kind N          client_update_type_default of get_resource_description
  --share PATH             client_share_folder
  --pathes-list LIST       client_pathes_list (folders separated by ";")
  --update-server-ini FILE update_server_ini: the ini text of a separate update server
  --updater-params-ini FILE  the same ini text in the "ini" child of client_updater_params
                           (it takes precedence on the client)
  --trace FILE             append every request, as received and before it is answered, to
                           FILE as one JSON line: {"method", "path", "remote_port",
                           "headers": {name: value}, "body": Base64 of the body}
  --redirect-chains        a request (POST or GET) to /redirect/N with N > 0 answers
                           "302 Found" with Location /redirect/N-1; /redirect/0 is served as
                           any other path
  --set-cookie TEXT        every answer carries the header "Set-Cookie: TEXT"
  --static DIR             GET /NAME answers the file NAME of the folder DIR (404 when there is
                           none; names with "/" or a leading "." are refused)
  --tarvo-script FILE      the replies of TARVO_IMPORT_ACTION: <TARVO_SCRIPT> with one
                           <DOCUMENT ID= [ERROR_FLAG= WARNING_FLAG= MARKER_NAME= VERSION=]
                           [PREPARE="fail"]> per document, holding <GROUP> elements of
                           <TASK ID= [RESULT="error_flag"|"fail"]/>. Documents not named get
                           one group of three tasks
  --tarvo-log FILE         append every request of the TARVO providers to FILE (its XML text
                           and a line feed)
  --help                   this text

Error codes of the error documents: 1 login failed, 2 unknown provider or action, 3 bad request,
4 wrong TRUST_CODE, 5 unknown job, 6 job not complete, 7 certificate rejected, 8 no such session.
)";

// Exits with status 2, distinct from the 1 main returns when the server cannot be built. Used for
// every command-line error, so ParseSwitches never returns a partial configuration.
[[noreturn]] void Fail(const QString &message)
{
    std::fprintf(stderr, "appserver: %s (see --help)\n", qPrintable(message));
    std::exit(2);
}

// Splits at the first colon, so only the left part must be free of ':'. For example, "admin:a:b"
// gives user admin with password "a:b", while ":x" and "x" are refused; the right part may be
// empty.
std::pair<QString, QString> SplitPair(const QString &value, const char *switchName)
{
    const qsizetype colon = value.indexOf(u':');
    if (colon <= 0)
        Fail(QStringLiteral("%1 expects A:B, got \"%2\"").arg(QLatin1String(switchName), value));
    return {value.first(colon), value.sliced(colon + 1)};
}

// Accepts only non-negative whole numbers that toLongLong parses completely: "12" gives 12, while
// "-1" and "12k" fail.
qint64 ToNumber(const QString &value, const char *switchName)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok || number < 0)
        Fail(QStringLiteral("%1 expects a number, got \"%2\"")
                     .arg(QLatin1String(switchName), value));
    return number;
}

// The file is read once at parse time as UTF-8 and its text stored in the configuration, so later
// edits to the file are not seen.
QString FileText(const QString &fileName, const char *switchName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("%1: cannot read \"%2\"").arg(QLatin1String(switchName), fileName));
    return QString::fromUtf8(file.readAll());
}

// Everything the switches decide: the core server's configuration, the client-update provider's,
// the exchange providers' script and log paths, and whether to fill the piece cache before
// binding.
struct TSwitches
{
    TAppServerConfig Server;
    TClientUpdateConfig Update;
    TTarvoProviderConfig Tarvo;
    bool Warm = false;
};

TSwitches ParseSwitches(int argc, char **argv)
{
    TSwitches switches;
    TAppServerConfig &config = switches.Server;
    TClientUpdateConfig &update = switches.Update;
    // Defaults set before the loop so switches can override them: the build's version string and a
    // 1024 MB piece cache (1024 << 20 bytes).
    config.Model.ServerVersion = QStringLiteral(QOR_APPSERVER_VERSION);
    config.PieceCacheBytes = qint64(1024) << 20;
    for (int i = 1; i < argc; ++i) {
        // The help check compares the whole argument, so "--help=x" is not help; it is split below
        // and then refused as an unknown switch.
        QString name = QString::fromLocal8Bit(argv[i]);
        QString value;
        const qsizetype equals = name.indexOf(u'=');
        if (name == u"--help" || name == u"-h") {
            std::fputs(HelpText, stdout);
            std::exit(0);
        }
        if (!name.startsWith(u"--"))
            Fail(QStringLiteral("unexpected argument \"%1\"").arg(name));
        // Flag switches are matched on the whole argument before any splitting, so "--warm=1" is
        // treated as a valued switch and refused as unknown.
        if (name == u"--redirect-chains") { // the switches without a value
            config.RedirectChains = true;
            continue;
        }
        if (name == u"--warm") {
            switches.Warm = true;
            continue;
        }
        // Since the name starts with "--", '=' can never be at index 0. Without '=', the next
        // argument is consumed as the value even if it starts with "--", so "--trace --warm"
        // stores "--warm" as the trace file.
        if (equals > 0) {
            value = name.sliced(equals + 1);
            name.truncate(equals);
        } else if (i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[++i]);
        } else {
            Fail(QStringLiteral("%1 needs a value").arg(name));
        }
        // Matching on Latin-1 bytes is enough since every known switch name is ASCII.
        const QByteArray key = name.toLatin1();
        if (key == "--port") {
            config.Port = static_cast<int>(ToNumber(value, "--port"));
        } else if (key == "--user") {
            const auto [user, password] = SplitPair(value, "--user");
            // A repeated user replaces the earlier password, and any --user at all suppresses the
            // admin:admin default added below.
            config.Model.Users[user] = password;
        } else if (key == "--cert") {
            const auto [serial, user] = SplitPair(value, "--cert");
            config.Model.Certificates[serial] = user;
        } else if (key == "--session-conflict") {
            // Mode names must match exactly, in lower case.
            static const std::map<QString, TSessionConflict>
                    modes{{QStringLiteral("none"), TSessionConflict::None},
                          {QStringLiteral("ask"), TSessionConflict::Ask},
                          {QStringLiteral("deny"), TSessionConflict::Deny},
                          {QStringLiteral("open"), TSessionConflict::OpenLogins}};
            const auto mode = modes.find(value);
            if (mode == modes.end())
                Fail(QStringLiteral("unknown --session-conflict \"%1\"").arg(value));
            config.Model.Conflict = mode->second;
        } else if (key == "--job-polls") {
            config.JobPolls = static_cast<int>(ToNumber(value, "--job-polls"));
        } else if (key == "--first-job-id") {
            config.FirstJobID = ToNumber(value, "--first-job-id");
        } else if (key == "--server-version") {
            config.Model.ServerVersion = value;
        } else if (key == "--fault") {
            // TFault::Parse reports syntax errors as Exception; turning them into Fail keeps exit
            // status 2 as for every other switch error.
            try {
                config.Faults.push_back(TFault::Parse(value));
            } catch (const Exception &e) {
                Fail(e.Message());
            }
        } else if (key == "--trace") {
            config.TraceFile = value;
        } else if (key == "--set-cookie") {
            config.SetCookie = value;
        } else if (key == "--static") {
            if (!QFileInfo(value).isDir())
                Fail(QStringLiteral("--static: no folder \"%1\"").arg(value));
            // Resolved to an absolute path against the working directory at parse time.
            config.StaticFolder = QFileInfo(value).absoluteFilePath();
        } else if (key == "--reference") {
            if (!QFileInfo(value).isDir())
                Fail(QStringLiteral("--reference: no folder \"%1\"").arg(value));
            update.Reference = QFileInfo(value).absoluteFilePath();
        } else if (key == "--piece-cache") {
            // Megabytes become bytes by a shift of 20, e.g. 64 becomes 67108864; 0 keeps no
            // pieces, and then --warm is refused below.
            config.PieceCacheBytes = ToNumber(value, "--piece-cache") << 20;
        } else if (key == "--resource-description") {
            update.ResourceDescription = FileText(value, "--resource-description");
        } else if (key == "--update-kind") {
            // The number is stored back as text normalised by QString::number, e.g. "007" becomes
            // "7".
            update.UpdateKind = QString::number(ToNumber(value, "--update-kind"));
        } else if (key == "--share") {
            update.ShareFolder = value;
        } else if (key == "--pathes-list") {
            update.PathesList = value;
        } else if (key == "--update-server-ini") {
            update.UpdateServerIni = FileText(value, "--update-server-ini");
        } else if (key == "--tarvo-script") {
            switches.Tarvo.ScriptFile = value;
        } else if (key == "--tarvo-log") {
            switches.Tarvo.LogFile = value;
        } else if (key == "--updater-params-ini") {
            update.UpdaterParamsIni = FileText(value, "--updater-params-ini");
        } else {
            Fail(QStringLiteral("unknown switch \"%1\"").arg(name));
        }
    }
    // Checked after the loop, so admin:admin is added only when no --user was given at all.
    if (config.Model.Users.empty())
        config.Model.Users[QStringLiteral("admin")] = QStringLiteral("admin");
    // Warming needs both a reference folder to read and a cache to keep pieces in. The check runs
    // after all switches, so their order on the command line does not matter.
    if (switches.Warm && (update.Reference.isEmpty() || config.PieceCacheBytes == 0))
        Fail(QStringLiteral("--warm needs --reference and a piece cache"));
    // Captures a copy of the final client-update configuration, which ClientUpdatePieceKey
    // receives together with each task.
    config.PieceKey = [update](const TTaskContext &task, TPieceKey &key) {
        return ClientUpdatePieceKey(update, task, key);
    };
    return switches;
}

} // namespace

int main(int argc, char **argv)
{
    // Parsing comes before any signal setup or thread, and may exit the process outright.
    const TSwitches switches = ParseSwitches(argc, argv);

    // A client that hangs up mid-reply must not kill the server; the stop signals are taken by
    // sigwait below, so every thread started from here on blocks them.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared outside the try block so the server outlives it and the serving thread can use it
    // afterwards.
    std::unique_ptr<TAppServer> server;
    int port = 0;
    try {
        server = std::make_unique<TAppServer>(switches.Server);
        server->RegisterProvider(QStringLiteral("CLIENTUPDATE"),
                                 ClientUpdateProvider(switches.Update));
        // tarvo is destroyed at the end of the try block, but its handlers keep working because
        // each one captured the shared state.
        TTarvoProviders tarvo(switches.Tarvo);
        server->RegisterProvider(QStringLiteral("TARVO_IMPORT_ACTION"), tarvo.ImportAction());
        // Wraps the standard DATASETFETCH handler: TARVO_FK_DOC_TYPE is answered by tarvo, and
        // every other provider name falls through to the standard one.
        server->RegisterProvider(QStringLiteral("DATASETFETCH"),
                                 tarvo.DataSetFetch(
                                         StandardProviders().at(QStringLiteral("DATASETFETCH"))));
        TTarvoDocProviders tarvoDocs(switches.Tarvo);
        // Each later DATASETFETCH registration is handed the handler registered under that name so
        // far, so the order of these three registrations decides which handler sees a fetch first.
        server->RegisterProvider(QStringLiteral("DATASETFETCH"),
                                 tarvoDocs.DataSetFetch(
                                         server->Provider(QStringLiteral("DATASETFETCH"))));
        // Likewise handed the import-action handler registered just above.
        server->RegisterProvider(QStringLiteral("TARVO_IMPORT_ACTION"),
                                 tarvoDocs.ImportAction(
                                         server->Provider(QStringLiteral("TARVO_IMPORT_ACTION"))));
        server->RegisterProvider(QStringLiteral("TARVOEXPORTDOC"), tarvoDocs.DocumentProcessor());
        server->RegisterProvider(QStringLiteral("TARVO_PROCESS_ACTION"), tarvoDocs.ProcessAction());
        TTarvoListProviders tarvoLists(switches.Tarvo.LogFile);
        server->RegisterProvider(QStringLiteral("TARVODOC"), tarvoLists.DocumentAction());
        server->RegisterProvider(QStringLiteral("REP_VERSION"), tarvoLists.RepVersion());
        server->RegisterProvider(QStringLiteral("TARVO_VERSION"), tarvoLists.TarvoVersion());
        server->RegisterProvider(QStringLiteral("DATASETFETCH"),
                                 tarvoLists.DataSetFetch(
                                         server->Provider(QStringLiteral("DATASETFETCH"))));
        // Warming runs before Bind, so the listening line is printed only after the cache has been
        // filled.
        if (switches.Warm) {
            const qsizetype pieces = WarmPieceCache(switches.Update, *server->PieceCache());
            std::fprintf(stderr,
                         "warm: %lld pieces, %lld kept, %.1f MB\n",
                         static_cast<long long>(pieces),
                         static_cast<long long>(server->PieceCache()->Count()),
                         static_cast<double>(server->PieceCache()->Bytes()) / 1e6);
        }
        // Bind returns the actual port, which matters with --port 0, where the system picks one.
        port = server->Bind();
    } catch (const Exception &e) {
        std::fprintf(stderr, "appserver: %s\n", qPrintable(e.Message()));
        return 1;
    }
    // Must stay the first line on stdout; the flush sends it at once even when stdout is a pipe
    // and would otherwise be buffered.
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);

    // The server runs on its own thread so the main thread can wait in sigwait for the blocked
    // stop signals.
    std::thread serving([&server] { server->Run(); });
    int signal = 0;
    // Returns only for SIGINT or SIGTERM, the two signals in the set.
    sigwait(&stopSignals, &signal);
    // Stop is called before join so that Run can return and the serving thread can be joined.
    server->Stop();
    serving.join();
    return 0;
}
