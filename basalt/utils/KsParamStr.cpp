/*
 * Reads the process's arguments once into one shared list of "name:value" switches, with names
 * compared ignoring case, and answers lookups, removal and rejoining from that list.
 */
#include "basalt/utils/KsParamStr.h"

#include "platform/os/Process.h"
#include "platform/text/StringList.h"

namespace {

TStringList &BuildParamList()
{
    static TStringList list;
    list.SetNameValueSeparator(QLatin1Char(':'));
    list.SetCaseSensitive(false);
    list.SetDelimiter(QLatin1Char(' '));
    list.SetQuoteChar(QLatin1Char('"'));
    for (const QString &argument : ProcessArguments())
        list.Add(argument);
    return list;
}

} // namespace

TStringList &ParamList()
{
    // A function-local static reference is set up only once, on the first call, so every caller
    // shares the list that BuildParamList filled.
    static TStringList &list = BuildParamList();
    return list;
}

bool IsParamSpecified(const QString &Name)
{
    const TStringList &list = ParamList();
    // IndexOfName finds "Name:value" arguments, and IndexOf finds a bare "Name"; either one counts
    // as specified.
    return list.IndexOfName(Name) >= 0 || list.IndexOf(Name) >= 0;
}

QString GetParamValue(const QString &Name, const QString &Default)
{
    if (!IsParamSpecified(Name))
        return Default;
    return ParamList().Values(Name);
}

void RemoveParam(const QString &Name)
{
    TStringList &list = ParamList();
    list.Delete(list.IndexOf(Name));
}

QString GetParamStr()
{
    return ParamList().DelimitedText();
}
