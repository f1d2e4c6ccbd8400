#pragma once

#include "platform/xml/XMLDom.h"

#include <QString>

// The sample data set provider of the development server ("Sample": budget lines with the fields
// ID, NAME, AMOUNT and CREATED, the header values TOTAL and ROWS and the parameter YEAR). It
// answers the metadata request and the DATASETFETCH task in the formats the client's session
// decodes. Stateless; any thread may call it. Unknown providers, fields or parameters raise
// EServerTaskError.

// The reply of "get_metadata": <metadata> with the children fields, header and params, one
// <field type= name= len= scale=/> per definition.
QString SampleDataSetMetadata(const QString &providerName);

// The reply of a fetch task: <DATASETFETCH recordCount= fieldCount= rowCount= headerCount=
// deletedCount= dataVersion= finished=> with the CDATA children HEADER, DELETED and RESULT.
// RESULT holds one line per row, values separated by ";"; HEADER and DELETED values each end
// with ";"; "\" escapes "\", ";" and line feeds inside values.
QString SampleDataSetFetch(const IXMLDOMElement &task);

// Splits an array attribute of a fetch task ("emptyArray", or values joined by ";" with "\"
// escapes).
QStringList DecodeTaskArray(const QString &text);

// A value of a fetch reply's RESULT, HEADER or DELETED section, with "\\", ";" and line feeds
// escaped by "\\".
QString EscapeFetchValue(const QString &value);

// The reply of a fetch task (the form above) from its counts and its HEADER and RESULT texts
// (no deleted rows; the sample's data version).
QString DataSetFetchReply(qsizetype recordCount,
                          qsizetype fieldCount,
                          qsizetype rowCount,
                          qsizetype headerCount,
                          bool finished,
                          const QString &header,
                          const QString &result);
