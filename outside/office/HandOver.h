#pragma once

#include <QString>

// How the client hands a report's data to the macros: a shared-memory block per run, named after
// the document the macro belongs to and guarded by its own mutex, or the one process-wide block
// that the client fills before a run without data.

struct THandOverData
{
    QString Text;
    // Where the text came from, for the call log: the block's name, or "argument".
    QString Source;
    int Code = 0; // of the process-wide block
};

// The data of a run of a macro of `document`: the run's block "QorToExcelMap#<document>" (read
// under "QorToExcelMutex#<document>"), else the data argument when it is not empty, else the
// process-wide block "QorToExcelMap" (read under "QorToExcelMutex"). Raises when there is none or
// a mutex cannot be taken.
THandOverData ReadHandOver(const QString &ADocument, const QString &AArgument);

#include "platform/core/Variant.h"
#include "platform/xml/XMLDom.h"

#include <vector>

using TReportRow = std::vector<Variant>;

// The report data as an XML document; raises with the parser's reason for anything else.
IXMLDOMDocument ParseReportData(const QString &AText);
// The rows under an element: the elements named ROW anywhere below it (their attribute values
// are the cells, in order); when there are none, its child elements (their attribute values, or
// else the texts of their child elements, or else their own text). A text that is a plain
// decimal number becomes a number.
std::vector<TReportRow> ReportRows(const IXMLDOMElement &AParent);
