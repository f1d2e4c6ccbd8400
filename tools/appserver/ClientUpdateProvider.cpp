/*
 * Serves the CLIENTUPDATE actions over one reference folder. Request names pass through
 * ConfinedLevels. Resource masks from the description are split into per-level wildcard patterns,
 * which Walk uses to gather reference files into a map keyed by lower-case name. CompareFiles
 * compares that map with the client's FILE list by size and CRC. get_file resolves one file
 * ignoring case and answers with a Base64 piece that PieceReply writes as text.
 * ClientUpdatePieceKey and WarmPieceCache reuse ParsePieceRequest and PieceReply, so cached
 * replies are built from the same inputs as the handler's.
 */
#include "tools/appserver/ClientUpdateProvider.h"

#include "basalt/utils/KsFileUtils.h"
#include "basalt/utils/XMLUtils.h"
#include "platform/core/PlatformNames.h"
#include "tools/appserver/WireFormat.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <map>
#include <vector>

namespace {

// Every refusal of a malformed or out-of-folder request goes through here, so each one carries the
// BadRequest code and ends the task.
[[noreturn]] void BadRequest(const QString &message)
{
    throw EServerTaskError(ServerErrorCode::BadRequest, message);
}

// The levels of a request name, or BadRequest when the name would leave the reference folder.
// One leading "\" is the protocol's own and is allowed.
QStringList ConfinedLevels(QString name)
{
    // Stripping before the checks keeps "\bin\a.dll" valid. A name with two leading separators
    // still yields an empty first level after this and is refused.
    if (name.startsWith(u'\\'))
        name.remove(0, 1);
    // Both separators split; a plain split (no pattern) since compare_files checks every name.
    const QStringList levels = QString(name).replace(u'/', u'\\').split(u'\\');
    // A colon would name a drive. An empty level comes from two separators in a row or a trailing
    // one. "." and ".." would step around the folder. Example: "bin/x.dll" gives ["bin","x.dll"],
    // while "..\x" and an empty name are refused.
    bool ok = !name.isEmpty() && !name.contains(u':');
    for (const QString &level : levels)
        ok = ok && !level.isEmpty() && level != u"." && level != u"..";
    if (!ok)
        BadRequest(QStringLiteral("Недопустимое имя файла: %1").arg(name));
    return levels;
}

// The wildcard becomes a pattern over the whole level name, ignoring case, so "*.INI" matches
// "setup.ini" but not "setup.ini.bak".
QRegularExpression WildcardLevel(const QString &mask)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                              QRegularExpression::CaseInsensitiveOption);
}

// A resource mask split into levels, each compiled once: compare_files matches every file of the
// request against every mask.
struct TMask
{
    // Levels holds the mask as written, and Patterns holds the compiled form at the same indexes;
    // Walk and Matches index both in step.
    QStringList Levels;
    std::vector<QRegularExpression> Patterns;

    explicit TMask(QStringList levels)
        : Levels(std::move(levels))
    {
        Patterns.reserve(size_t(Levels.size()));
        for (const QString &level : std::as_const(Levels))
            Patterns.push_back(WildcardLevel(level));
    }

    // A name matches only if it has exactly as many levels as the mask and each level matches its
    // pattern: "*.INI" matches "a.ini" but not "sub\a.ini".
    bool Matches(const QStringList &levels) const
    {
        if (levels.size() != Levels.size())
            return false;
        for (qsizetype i = 0; i < levels.size(); ++i)
            if (!Patterns[size_t(i)].match(levels[i]).hasMatch())
                return false;
        return true;
    }
};

struct TRefFile
{
    QString Name; // relative, "\" between levels, on-disk case
    QString Path; // on disk
    qint64 Size = 0;
};
// Lower-case relative name → file.
using TRefFiles = std::map<QString, TRefFile>;

// Adds the files under dir matching the mask levels from `level` on: folders for the inner
// levels, files for the last.
void Walk(
        const QString &dir, const QString &relative, const TMask &mask, int level, TRefFiles &files)
{
    // Masks built by ConfinedLevels always have at least one level, so level 0 is valid on the
    // first call and the recursion stops at the last level.
    const bool last = level == mask.Levels.size() - 1;
    const QRegularExpression &pattern = mask.Patterns[size_t(level)];
    // Only folders are listed at inner levels and only files at the last level. Hidden entries
    // count, and sorting by name gives a stable visiting order.
    const QFileInfoList entries = QDir(dir).entryInfoList((last ? QDir::Files : QDir::Dirs)
                                                                  | QDir::NoDotAndDotDot
                                                                  | QDir::Hidden,
                                                          QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Each entry is tested against this level's pattern only, so the mask "BIN\*.DLL" descends
        // into "bin" and then takes that folder's DLL files.
        if (!pattern.match(entry.fileName()).hasMatch())
            continue;
        const QString name = relative.isEmpty() ? entry.fileName()
                                                : relative + u'\\' + entry.fileName();
        // emplace keeps the first file for a duplicate lower-case name, so two masks reaching the
        // same file, or names differing only in case, yield one entry.
        if (last)
            files.emplace(name.toLower(), TRefFile{name, entry.filePath(), entry.size()});
        else
            Walk(entry.filePath(), name, mask, level + 1, files);
    }
}

// The masks of the named resources in the description, each split into levels.
std::vector<TMask> ResourceMasks(const QString &description, const QStringList &names)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    // An unparsable description, whether configured or the default, refuses the whole request.
    if (!doc.loadXML(description))
        throw EServerTaskError(ServerErrorCode::BadRequest,
                               QStringLiteral("Описание ресурсов сервера не разобрано."));
    std::vector<TMask> masks;
    // getElementsByTagName reaches nested elements. The wrapping RESOURCE without NAME and the
    // wrapping ITEM without PATH in the default description are skipped by the checks below.
    const IXMLDOMNodeList resources = doc.getElementsByTagName(QStringLiteral("RESOURCE"));
    for (const IXMLDOMNode &node : resources) {
        const IXMLDOMElement resource = IXMLDOMElement::Query(node);
        // Resource names from the request match ignoring case, and resources that were not
        // requested contribute no masks.
        if (!resource.hasAttribute(QStringLiteral("NAME"))
            || !names.contains(TaskAttr(resource, QStringLiteral("NAME")), Qt::CaseInsensitive))
            continue;
        for (const IXMLDOMNode &itemNode : resource.getElementsByTagName(QStringLiteral("ITEM"))) {
            const QString path = TaskAttr(IXMLDOMElement::Query(itemNode), QStringLiteral("PATH"));
            // Item paths go through ConfinedLevels as well, so a description mask that would leave
            // the folder refuses the request.
            if (!path.isEmpty())
                masks.emplace_back(ConfinedLevels(path));
        }
    }
    return masks;
}

// The reference file a request names, resolved level by level ignoring case.
QString ResolveReference(const QString &reference, const QString &name)
{
    QString path = reference;
    // Each level first tries the exact name and lists the folder only when that name is absent;
    // the first entry equal to it ignoring case is taken. If none is, next stays a nonexistent
    // path and the check below refuses it.
    for (const QString &level : ConfinedLevels(name)) {
        QString next = path + u'/' + level;
        if (!QFileInfo::exists(next)) {
            const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden
                                                             | QDir::NoDotAndDotDot);
            for (const QString &entry : entries)
                if (entry.compare(level, Qt::CaseInsensitive) == 0) {
                    next = path + u'/' + entry;
                    break;
                }
        }
        path = next;
    }
    // A link inside the reference folder must not lead out of it either.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The trailing "/" keeps a sibling such as "ref2" from passing as inside "ref". An empty
    // canonical path means the file does not exist, and a folder is refused as well.
    const QString root = QFileInfo(reference).canonicalFilePath() + u'/';
    if (canonical.isEmpty() || !canonical.startsWith(root) || !QFileInfo(canonical).isFile())
        BadRequest(QStringLiteral("Файл не найден: %1").arg(name));
    return canonical;
}

// The exchange's text form of a last-write time, local time.
QString TimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString DescriptionText(const TClientUpdateConfig &config)
{
    // get_resource_description and compare_files both fall back to the default here, so the masks
    // match the description the client was sent.
    return config.ResourceDescription.isEmpty() ? DefaultClientResourceDescription()
                                                : config.ResourceDescription;
}

QString ResourceDescription(const TClientUpdateConfig &config)
{
    const QString description = DescriptionText(config);
    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("CLIENTUPDATE"));
    const IXMLDOMDocument doc = root.ownerDocument();
    // The client reads the description with the line-break convention of attribute texts.
    root.setAttribute(QStringLiteral("client_resource_description"), StrToXMLStr(description));
    // Each optional setting is sent only when configured; an empty one is left out entirely rather
    // than sent as an empty attribute.
    const std::pair<const char *, QString> attrs[] = {
            {"client_update_type_default", config.UpdateKind},
            {"client_share_folder", config.ShareFolder},
            {"client_pathes_list", config.PathesList},
            {"update_server_ini", config.UpdateServerIni}, // read as it is
    };
    for (const auto &[name, value] : attrs)
        if (!value.isEmpty())
            root.setAttribute(QLatin1String(name), value);
    // The updater parameters travel as the serialised text of a separate params document with one
    // ini child. That text is set as the element's text, not appended as child nodes.
    if (!config.UpdaterParamsIni.isEmpty()) {
        const IXMLDOMDocument params = IXMLDOMDocument::Create();
        const IXMLDOMElement paramsRoot = params.createElement(QStringLiteral("params"));
        params.setDocumentElement(paramsRoot);
        const IXMLDOMElement ini = params.createElement(QStringLiteral("ini"));
        ini.setText(config.UpdaterParamsIni);
        paramsRoot.appendChild(ini);
        const IXMLDOMElement element = doc.createElement(QStringLiteral("client_updater_params"));
        element.setText(paramsRoot.xml());
        root.appendChild(element);
    }
    return root.xml();
}

QString CompareFiles(const TClientUpdateConfig &config, const IXMLDOMElement &task)
{
    QStringList names;
    std::map<QString, IXMLDOMElement> local; // lower-case relative name → FILE of the request
    // The request holds containers whose children share their tag. RESOURCE elements inside a
    // RESOURCE give the requested resource names, and FILE elements inside a FILE give the
    // client's inventory; all other elements are ignored.
    for (IXMLDOMNode child = task.firstChild(); child; child = child.nextSibling()) {
        const IXMLDOMElement container = IXMLDOMElement::Query(child);
        if (!container)
            continue;
        for (IXMLDOMNode item = container.firstChild(); item; item = item.nextSibling()) {
            const IXMLDOMElement element = IXMLDOMElement::Query(item);
            if (!element || element.tagName() != container.tagName())
                continue;
            const QString name = TaskAttr(element, QStringLiteral("NAME"));
            if (container.tagName() == u"RESOURCE") {
                names.append(name);
            } else if (container.tagName() == u"FILE") {
                // Called only for its check: a FILE name that would leave the folder refuses the
                // whole comparison.
                ConfinedLevels(name);
                // The key is lower-cased and loses its leading "\" so it matches the keys Walk
                // builds. For a duplicate name, the first FILE is kept.
                QString key = name.toLower();
                if (key.startsWith(u'\\'))
                    key.remove(0, 1);
                local.emplace(key, element);
            }
        }
    }

    // Masks come only from the requested resources, so a request that names no resource gets a
    // reply with no FILE elements.
    const std::vector<TMask> masks = ResourceMasks(DescriptionText(config), names);
    TRefFiles reference;
    for (const TMask &mask : masks)
        Walk(config.Reference, QString(), mask, 0, reference);

    const IXMLDOMElement root = NewReplyRoot(QStringLiteral("CLIENTUPDATE"));
    const IXMLDOMDocument doc = root.ownerDocument();
    const auto add = [&](const char *action, const QString &name, const QString &crc) {
        const IXMLDOMElement element = doc.createElement(QStringLiteral("FILE"));
        element.setAttribute(QStringLiteral("action"), QString::fromLatin1(action));
        // Every name in the reply gets the protocol's leading "\", whether it came from the
        // reference folder or from the request.
        element.setAttribute(QStringLiteral("NAME"), u'\\' + name);
        if (!crc.isEmpty())
            element.setAttribute(QStringLiteral("CRC"), crc);
        root.appendChild(element);
    };
    // Reference files are visited in key order. A file is copied when the client lacks it, reports
    // a different SIZE, or reports a CRC that differs from the decimal text of the reference
    // file's CRC32. A missing SIZE reads as 0.
    for (const auto &[key, file] : reference) {
        const QString crc = QString::number(CRC32_File(file.Path));
        const auto it = local.find(key);
        if (it == local.end()
            || TaskAttr(it->second, QStringLiteral("SIZE")).toLongLong() != file.Size
            || TaskAttr(it->second, QStringLiteral("CRC")) != crc)
            add("copy", file.Name, crc);
    }
    // A client file is marked for deletion only when a requested mask covers it and the reference
    // has no such name, so files outside the masks are left alone. Example: with mask "*.INI", a
    // client listing "\old.ini" that the reference lacks gets action="delete" NAME="\old.ini" with
    // no CRC.
    for (const auto &[key, element] : local) {
        QString name = TaskAttr(element, QStringLiteral("NAME"));
        if (name.startsWith(u'\\'))
            name.remove(0, 1);
        const QStringList levels = name.split(u'\\');
        const bool matched = std::any_of(masks.begin(), masks.end(), [&](const TMask &mask) {
            return mask.Matches(levels);
        });
        if (matched && !reference.contains(key))
            add("delete", name, QString());
    }
    return root.xml();
}

// The piece a get_file task asks for: the file, its first byte and the most bytes it may hold.
struct TPieceRequest
{
    QString Path;
    qint64 Offset = 0;
    // The default is the largest piece, and ParsePieceRequest also caps larger requests to it.
    qint64 MaxSize = ClientUpdateMaxPiece;
};

TPieceRequest ParsePieceRequest(const TClientUpdateConfig &config, const TTaskContext &task)
{
    TPieceRequest request;
    // The name is resolved first, so a missing file or one outside the folder is refused before
    // the numbers are checked.
    request.Path = ResolveReference(config.Reference, task.Attr(QStringLiteral("file_name")));
    bool offsetOk = false;
    bool sizeOk = false;
    // An absent or non-numeric offset fails to parse and is refused, while a missing max_size
    // alone means the largest piece.
    request.Offset = task.Attr(QStringLiteral("offset")).toLongLong(&offsetOk);
    const QString maxText = task.Attr(QStringLiteral("max_size"));
    qint64 maxSize = maxText.isEmpty() ? ClientUpdateMaxPiece : maxText.toLongLong(&sizeOk);
    if (maxText.isEmpty())
        sizeOk = true;
    // max_size must be positive, and larger values are capped: 250000 yields 100000, and 0 is
    // refused.
    if (!offsetOk || request.Offset < 0 || !sizeOk || maxSize <= 0)
        BadRequest(QStringLiteral("Неверные offset \"%1\" или max_size \"%2\".")
                           .arg(task.Attr(QStringLiteral("offset")), maxText));
    request.MaxSize = std::min(maxSize, ClientUpdateMaxPiece);
    return request;
}

// The reply text of a piece.
QByteArray PieceReply(const TPieceRequest &request)
{
    QFile file(request.Path);
    if (!file.open(QIODevice::ReadOnly))
        BadRequest(QStringLiteral("Файл не открыт: %1").arg(file.errorString()));
    const qint64 size = file.size();
    QByteArray piece;
    // An offset at or past the end of the file gives an empty piece, not an error.
    if (request.Offset < size && file.seek(request.Offset))
        piece = file.read(request.MaxSize);
    // finished marks the piece that reaches the end. For a 250000-byte file read in pieces of
    // 100000, offset 200000 reads 50000 bytes and gives 1, as does any offset past the end.
    const bool finished = request.Offset + piece.size() >= size;

    // The reply is written as text, as the DOM would serialise the element: the piece is the bulk
    // of every reply of a download, and Base64, digits and the time text need no escaping, so the
    // DOM would only copy and scan it twice more.
    const QByteArray time = TimeText(QFileInfo(file).lastModified()).toLatin1();
    const QByteArray base64 = piece.toBase64();
    QByteArray reply;
    reply.reserve(base64.size() + 160);
    reply += "<CLIENTUPDATE part_size=\"";
    reply += QByteArray::number(piece.size());
    reply += finished ? "\" finished=\"1\" time=\"" : "\" finished=\"0\" time=\"";
    reply += time;
    // An empty piece is written as an empty FILE element, with no Base64 text.
    reply += base64.isEmpty() ? "\"><FILE/></CLIENTUPDATE>" : "\"><FILE>";
    if (!base64.isEmpty()) {
        reply += base64;
        reply += "</FILE></CLIENTUPDATE>";
    }
    return reply;
}

QString GetFile(const TClientUpdateConfig &config, const TTaskContext &task)
{
    // The reply holds only ASCII, so reading it back as Latin-1 is exact.
    return QString::fromLatin1(PieceReply(ParsePieceRequest(config, task)));
}

} // namespace

QString DefaultClientResourceDescription()
{
    // Both names are upper-cased with the platform's executable suffix; %1 takes the updater and
    // %2 the launcher.
    const QString launcher = (QStringLiteral("Navarch") + ExecutableSuffix).toUpper();
    const QString updater = (QStringLiteral("updater") + ExecutableSuffix).toUpper();
    return QStringLiteral(
                   "<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>"
                   "<RESOURCE NAME=\"INI\" CAPTION=\"Конфигурация подключения\" REQUIRED=\"0\">"
                   "<ITEM><ITEM PATH=\"*.INI\"/></ITEM></RESOURCE>"
                   "<RESOURCE NAME=\"UPDATER\" CAPTION=\"Обновление клиентской части\" "
                   "REQUIRED=\"1\"><ITEM><ITEM PATH=\"%1\"/></ITEM></RESOURCE>"
                   "<RESOURCE NAME=\"CLIENT\" CAPTION=\"Клиентское приложение\" REQUIRED=\"1\">"
                   "<ITEM><ITEM PATH=\"%2\"/><ITEM PATH=\"*.OCX\"/><ITEM PATH=\"KILLCACHE.BAT\"/>"
                   "<ITEM PATH=\"*.BPL\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>")
            .arg(updater, launcher);
}

bool ClientUpdatePieceKey(const TClientUpdateConfig &config,
                          const TTaskContext &task,
                          TPieceKey &key)
{
    // Other actions, and a server without a reference folder, never get a key, so their replies
    // are not cached.
    if (config.Reference.isEmpty() || task.Action() != u"get_file")
        return false;
    try {
        const TPieceRequest request = ParsePieceRequest(config, task);
        return PieceKeyOf(request.Path, request.Offset, request.MaxSize, key);
    } catch (const EServerTaskError &) {
        return false; // the provider answers the refusal itself
    }
}

qsizetype WarmPieceCache(const TClientUpdateConfig &config, TPieceCache &cache)
{
    qsizetype pieces = 0;
    QDirIterator files(config.Reference,
                       QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        TPieceRequest request;
        // Canonical paths and the largest piece size are also what ParsePieceRequest produces for
        // a request without max_size, so warmed entries come from the same inputs later get_file
        // tasks pass to PieceKeyOf. Every file under the folder is warmed, hidden ones included.
        request.Path = QFileInfo(files.next()).canonicalFilePath();
        const qint64 size = QFileInfo(request.Path).size();
        // A file of no bytes has one piece too, the empty one.
        for (request.Offset = 0; request.Offset == 0 || request.Offset < size;
             request.Offset += request.MaxSize) {
            // Offsets advance by a full piece: a 250000-byte file gives pieces at 0, 100000 and
            // 200000. A key that cannot be built stops that file's remaining pieces.
            TPieceKey key;
            if (!PieceKeyOf(request.Path, request.Offset, request.MaxSize, key))
                break;
            cache.Store(key, FrameGZipV2(PieceReply(request)));
            ++pieces;
        }
    }
    return pieces;
}

TProviderHandler ClientUpdateProvider(TClientUpdateConfig config)
{
    // The configuration is moved into the handler and only read afterwards. The session is checked
    // before the action is looked at.
    return [config = std::move(config)](const TTaskContext &task) -> QString {
        task.Model.CheckSession(task.SessionID);
        const QString action = task.Action();
        // get_resource_description works without a reference folder; only the two file actions
        // need one.
        if (action == u"get_resource_description")
            return ResourceDescription(config);
        // An unknown action is answered with the UnknownProvider code rather than BadRequest.
        if (action != u"compare_files" && action != u"get_file")
            throw EServerTaskError(ServerErrorCode::UnknownProvider,
                                   QStringLiteral("Неизвестное действие \"%1\" провайдера %2.")
                                           .arg(action, task.Task.tagName()));
        if (config.Reference.isEmpty())
            BadRequest(QStringLiteral("Эталонная папка не задана (--reference)."));
        return action == u"get_file" ? GetFile(config, task) : CompareFiles(config, task.Task);
    };
}
