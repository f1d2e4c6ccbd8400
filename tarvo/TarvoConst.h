#pragma once

#include <QString>

#include <cstdint>

// Names and numbers the plug-in shares with the application server and the client.

// Server requests of the import and their payload and flags.
inline const QString TARVO_IMPORT_ACTION = QStringLiteral("TARVO_IMPORT_ACTION");
inline const QString TARVO_TASKS = QStringLiteral("TASKS");
inline const QString TARVO_ERROR_FLAG = QStringLiteral("ERROR_FLAG");
inline const QString TARVO_WARNING_FLAG = QStringLiteral("WARNING_FLAG");

// Document classes: incoming (import) and outgoing (export) exchange documents.
inline constexpr int64_t TARVO_IMPORT_DOC_CLASS = 26001;
inline constexpr int64_t TARVO_EXPORT_DOC_CLASS = 26002;

// The document processor of both exchange document forms and the type reference's editor.
inline const QString TARVO_DOC_PROCESSOR = QStringLiteral("TARVOEXPORTDOC");
inline const QString TARVO_FK_DOC_TYPE = QStringLiteral("TARVO_FK_DOC_TYPE");

// The status the server gives a document whose import failed in its final task.
inline constexpr int TARVO_DISPSTATUS_IMPORT_FAILED = 10;
