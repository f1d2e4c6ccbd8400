/*
 * Implements the string lists: TStrings builds every general operation (name=value lines,
 * delimited and comma text, line-break text, loading and saving bytes and files, nested updates)
 * on a few virtual primitives, and TStringList supplies those primitives over a vector of
 * text/object pairs. A sorted TStringList sends adds and line replacements through Find so the
 * vector stays ordered under CompareStrings, and refuses positional inserts, puts and moves. Each
 * TStringList change is bracketed by Changing and Changed, which raise the events only while
 * UpdateCount is zero, so TStringsUpdate scopes turn many changes into one report. The local
 * TDelimitedRule holds the quoting and splitting shared by DelimitedText and CommaText.
 */
#include "platform/text/StringList.h"

#include "platform/core/Exception.h"

#include <QFile>

#include <algorithm>
#include <numeric>

namespace {

// Raised by Put, InsertObject and Move, which need a free position that a list kept sorted cannot
// give.
[[noreturn]] void SortedListError()
{
    throw EStringListError(QStringLiteral("Operation not allowed on sorted list"));
}

// The space and every code below it, NUL included, count as blanks; codes above 32 do not.
bool IsBlank(QChar c)
{
    return c.unicode() <= u' ';
}

// Quoting and splitting of DelimitedText, shared by DelimitedText and CommaText.
struct TDelimitedRule
{
    QChar Delimiter;
    QChar Quote;
    // When set, only the delimiter ends an unquoted item and blanks are kept as text; when clear,
    // blanks also separate items.
    bool Strict;

    // An empty item contains none of these characters, so it is written as nothing between two
    // delimiters.
    bool NeedsQuotes(const QString &item) const
    {
        return std::any_of(item.begin(), item.end(), [this](QChar c) {
            return c == Quote || c == Delimiter || (!Strict && IsBlank(c));
        });
    }

    // Example with ',' and '"' and Strict clear: the lines a b, c and say "hi" give "a b",c,"say
    // ""hi""", each inner quote doubled.
    QString Join(const TStrings &list) const
    {
        const int count = list.Count();
        // A lone empty item must survive a round trip; an empty text would read as no items.
        if (count == 1 && list.Strings(0).isEmpty())
            return QString(2, Quote);
        QString result;
        const QString quote(Quote);
        const QString doubledQuote(2, Quote);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                result += Delimiter;
            const QString item = list.Strings(i);
            if (NeedsQuotes(item))
                result += Quote + QString(item).replace(quote, doubledQuote) + Quote;
            else
                result += item;
        }
        return result;
    }

    // Example with Strict clear: the text a b, "x,y" ,z, gives a, b, x,y, z and a final empty
    // item; the blank between a and b ends an item like a delimiter.
    void Split(const QString &text, TStrings &list) const
    {
        const qsizetype size = text.size();
        qsizetype p = 0;
        const auto skipBlanks = [&] {
            if (!Strict)
                while (p < size && IsBlank(text[p]))
                    ++p;
        };
        // The update scope makes the clear and all the adds one change for the events.
        TStringsUpdate update(list);
        list.Clear();
        skipBlanks();
        while (p < size) {
            if (text[p] == Quote) {
                // Whatever follows the closing quote, even without a delimiter, starts the next
                // item on the next pass.
                list.Add(ExtractQuoted(text, p));
            } else {
                // Two delimiters in a row give an empty item here, since the scan stops at once.
                const qsizetype start = p;
                while (p < size && text[p] != Delimiter && (Strict || !IsBlank(text[p])))
                    ++p;
                list.Add(text.mid(start, p - start));
            }
            skipBlanks();
            if (p < size && text[p] == Delimiter) {
                ++p;
                // Only a delimiter that is the last character adds the empty item; when Strict is
                // clear, a delimiter followed by blanks adds none.
                if (p == size)
                    list.Add(QString());
                skipBlanks();
            }
        }
    }

    // The quoted item starting at p (on its opening quote); p ends after the closing quote, or at
    // the end of the text when the quote is not closed.
    QString ExtractQuoted(const QString &text, qsizetype &p) const
    {
        QString item;
        ++p;
        while (p < text.size()) {
            const qsizetype close = text.indexOf(Quote, p);
            if (close < 0)
                break;
            item += QStringView(text).sliced(p, close - p);
            p = close + 1;
            // A doubled quote stands for one quote character and the scan goes on: "a""b" reads as
            // a"b, with p after the last quote.
            if (p < text.size() && text[p] == Quote) {
                item += Quote;
                ++p;
            } else {
                return item;
            }
        }
        // An unterminated quote: the rest of the text becomes the item.
        item += QStringView(text).sliced(p);
        p = text.size();
        return item;
    }
};

} // namespace

TStringObject UnownedObject(void *object)
{
    // The aliasing constructor with an empty owner: a pointer that deletes nothing.
    return TStringObject(TStringObject(), object);
}

int AnsiCompareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

int AnsiCompareStr(const QString &a, const QString &b)
{
    // Example: "ab" against "aB" is equal ignoring case; the swapped case-sensitive compare sees
    // 'B' below 'b' and returns negative, so "ab" sorts first.
    if (const int result = QString::compare(a, b, Qt::CaseInsensitive))
        return result;
    // Equal but for case: the first difference decides, lower case first. Lower-case letters
    // have the higher code in every alphabet the product meets, so the code order is reversed.
    return QString::compare(b, a, Qt::CaseSensitive);
}

// --- TStrings ---

TStrings::TStrings() = default;
TStrings::~TStrings() = default;

void TStrings::ListIndexError(int index)
{
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// The index is Count before the insert, so the base class always appends; TStringList overrides
// this for sorted lists.
int TStrings::AddObject(const QString &value, TStringObject object)
{
    const int index = Count();
    InsertObject(index, value, std::move(object));
    return index;
}

int TStrings::AddPair(const QString &name, const QString &value)
{
    return Add(name + FNameValueSeparator + value);
}

// Index Count is allowed and appends; this check is why InsertItem may trust its index.
void TStrings::InsertObject(int index, const QString &value, TStringObject object)
{
    if (index < 0 || index > Count())
        ListIndexError(index);
    InsertItem(index, value, std::move(object));
}

void TStrings::AddStrings(const TStrings &strings)
{
    TStringsUpdate update(*this);
    // Adding a list to itself must not read the lines it is adding.
    const int count = strings.Count();
    std::vector<std::pair<QString, TStringObject>> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.emplace_back(strings.Get(i), strings.GetObject(i));
    for (auto &[text, object] : lines)
        AddObject(text, std::move(object));
}

void TStrings::AddStrings(const QStringList &strings)
{
    TStringsUpdate update(*this);
    for (const QString &text : strings)
        Add(text);
}

// For a sorted target, AddStrings goes through the target's own AddObject, so copied lines may be
// reordered or dropped as duplicates.
void TStrings::Assign(const TStrings &source)
{
    // Self-assignment would clear the very lines it then copies.
    if (&source == this)
        return;
    TStringsUpdate update(*this);
    Clear();
    FNameValueSeparator = source.FNameValueSeparator;
    FDelimiter = source.FDelimiter;
    FQuoteChar = source.FQuoteChar;
    FStrictDelimiter = source.FStrictDelimiter;
    FLineBreak = source.FLineBreak;
    FTrailingLineBreak = source.FTrailingLineBreak;
    FDefaultEncoding = source.FDefaultEncoding;
    FEncoding = source.FEncoding;
    FWriteBOM = source.FWriteBOM;
    AddStrings(source);
}

QStringList TStrings::ToStringList() const
{
    QStringList result;
    const int count = Count();
    result.reserve(count);
    for (int i = 0; i < count; ++i)
        result.append(Get(i));
    return result;
}

// A linear scan under CompareStrings, so a TStringList's case rule applies.
int TStrings::IndexOf(const QString &value) const
{
    const int count = Count();
    for (int i = 0; i < count; ++i)
        if (CompareStrings(Get(i), value) == 0)
            return i;
    return -1;
}

// The name is the text before the first separator, so a=b=c has the name a; lines without a
// separator never match.
int TStrings::IndexOfName(const QString &name) const
{
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const QString line = Get(i);
        const qsizetype separator = line.indexOf(FNameValueSeparator);
        if (separator >= 0 && CompareStrings(line.left(separator), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const void *object) const
{
    const int count = Count();
    for (int i = 0; i < count; ++i)
        if (GetObject(i).get() == object)
            return i;
    return -1;
}

QString TStrings::Names(int index) const
{
    const QString line = Get(index);
    const qsizetype separator = line.indexOf(FNameValueSeparator);
    return separator >= 0 ? line.left(separator) : QString();
}

QString TStrings::Values(const QString &name) const
{
    const int index = IndexOfName(name);
    return index >= 0 ? ValueFromIndex(index) : QString();
}

// ReplaceLine rather than Put keeps a sorted list sorted. Example: an empty value on port=80
// deletes that line, and on a missing name does nothing.
void TStrings::SetValues(const QString &name, const QString &value)
{
    const int index = IndexOfName(name);
    if (!value.isEmpty()) {
        const QString line = name + FNameValueSeparator + value;
        if (index < 0)
            Add(line);
        else
            ReplaceLine(index, line);
    } else if (index >= 0) {
        Delete(index);
    }
}

// Index -1, which IndexOfName returns for a missing name, gives an empty value; an index past the
// end still raises through Get.
QString TStrings::ValueFromIndex(int index) const
{
    if (index < 0)
        return QString();
    const QString line = Get(index);
    const qsizetype separator = line.indexOf(FNameValueSeparator);
    // Everything after the first separator: a=b=c gives b=c.
    return separator >= 0 ? line.mid(separator + 1) : QString();
}

void TStrings::SetValueFromIndex(int index, const QString &value)
{
    if (!value.isEmpty()) {
        // With a negative index a line with an empty name, the separator followed by the value, is
        // added.
        if (index < 0)
            Add(FNameValueSeparator + value);
        else
            ReplaceLine(index, Names(index) + FNameValueSeparator + value);
    } else if (index >= 0) {
        Delete(index);
    }
}

void TStrings::ReplaceLine(int index, const QString &value)
{
    Put(index, value);
}

QString TStrings::DelimitedText() const
{
    return TDelimitedRule{FDelimiter, FQuoteChar, FStrictDelimiter}.Join(*this);
}

void TStrings::SetDelimitedText(const QString &value)
{
    TDelimitedRule{FDelimiter, FQuoteChar, FStrictDelimiter}.Split(value, *this);
}

QString TStrings::CommaText() const
{
    // Only the delimiter and the quote are fixed; StrictDelimiter still comes from the list.
    return TDelimitedRule{u',', u'"', FStrictDelimiter}.Join(*this);
}

void TStrings::SetCommaText(const QString &value)
{
    TDelimitedRule{u',', u'"', FStrictDelimiter}.Split(value, *this);
}

// Example with the defaults: lines a and b give a, CR LF, b, CR LF; with TrailingLineBreak clear
// the last CR LF is left off; an empty list gives empty text.
QString TStrings::Text() const
{
    QString result;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        result += Get(i);
        if (i < count - 1 || FTrailingLineBreak)
            result += FLineBreak;
    }
    return result;
}

void TStrings::SetText(const QString &value)
{
    TStringsUpdate update(*this);
    Clear();
    const qsizetype size = value.size();
    qsizetype p = 0;
    // An empty LineBreak could not be searched for, so it takes this path too. Example: x CR LF y
    // CR z LF gives x, y, z.
    if (FLineBreak == u"\r\n" || FLineBreak.isEmpty()) {
        // Text from any source: Windows, Unix and old Mac line ends alike.
        while (p < size) {
            const qsizetype start = p;
            while (p < size && value[p] != u'\r' && value[p] != u'\n')
                ++p;
            Add(value.mid(start, p - start));
            // CR then LF is consumed as one break, but LF then CR is two, giving an empty line
            // between.
            if (p < size && value[p] == u'\r')
                ++p;
            if (p < size && value[p] == u'\n')
                ++p;
        }
        return;
    }
    // Only the exact LineBreak splits here: with "|", a|b| gives a and b, and a||b gives a, an
    // empty line, b.
    while (p < size) {
        const qsizetype end = value.indexOf(FLineBreak, p);
        if (end < 0) {
            Add(value.mid(p));
            return;
        }
        Add(value.mid(p, end - p));
        p = end + FLineBreak.size();
    }
}

void TStrings::LoadFromBytes(const QByteArray &bytes, std::optional<TEncoding> encoding)
{
    // The preamble is stripped only when the bytes start with it, so the same call reads text with
    // or without the mark.
    if (encoding) {
        const QByteArrayView preamble = EncodingPreamble(*encoding);
        const QByteArrayView body = QByteArrayView(bytes).startsWith(preamble)
                                            ? QByteArrayView(bytes).sliced(preamble.size())
                                            : QByteArrayView(bytes);
        FEncoding = *encoding;
        SetText(DecodeText(body, *encoding));
        return;
    }
    // DecodeDetectingBom gets FDefaultEncoding as its fallback; the encoding it reports is
    // remembered for later saves.
    TDecodedText decoded = DecodeDetectingBom(bytes, FDefaultEncoding);
    FEncoding = decoded.Encoding;
    SetText(decoded.Text);
}

QByteArray TStrings::SaveToBytes(std::optional<TEncoding> encoding) const
{
    // Order: the argument, then the encoding of the last load, then DefaultEncoding. A list loaded
    // as UTF-8 and saved without an argument writes UTF-8 even when DefaultEncoding is Ansi.
    const TEncoding used = encoding.value_or(FEncoding.value_or(FDefaultEncoding));
    QByteArray bytes;
    // The preamble follows the encoding chosen above, so an explicit argument also decides the
    // mark.
    if (FWriteBOM)
        bytes = EncodingPreamble(used).toByteArray();
    bytes += EncodeText(Text(), used);
    return bytes;
}

void TStrings::LoadFromFile(const QString &fileName, std::optional<TEncoding> encoding)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
                QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll does not raise; a failed read shows only in error().
    if (file.error() != QFileDevice::NoError)
        throw EStreamError(QStringLiteral("Stream read error"));
    LoadFromBytes(bytes, encoding);
}

void TStrings::SaveToFile(const QString &fileName, std::optional<TEncoding> encoding) const
{
    // The bytes are built before the file is opened with Truncate, so encoding happens before the
    // old contents are discarded.
    const QByteArray bytes = SaveToBytes(encoding);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EStreamError(QStringLiteral("Stream write error"));
}

void TStrings::BeginUpdate()
{
    // SetUpdateState(true) runs while the count is still zero, so TStringList's Changing sees no
    // update and raises OnChanging once.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate()
{
    Q_ASSERT(FUpdateCount > 0);
    // The count drops to zero before SetUpdateState(false), so Changed sees no update and raises
    // OnChange.
    --FUpdateCount;
    if (FUpdateCount == 0)
        SetUpdateState(false);
}

// Base lists have no events, so nothing is reported.
void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const QString &a, const QString &b) const
{
    return AnsiCompareText(a, b);
}

// --- TStringList ---

TStringList::TStringList() = default;
TStringList::~TStringList() = default;

// Index Count is out of range here, unlike in InsertObject.
void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= int(FItems.size()))
        ListIndexError(index);
}

void TStringList::Changing()
{
    // Inside an update the per-change event is held back; BeginUpdate and EndUpdate report for the
    // whole group.
    if (UpdateCount() == 0 && FOnChanging)
        FOnChanging(*this);
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && FOnChange)
        FOnChange(*this);
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

QString TStringList::Get(int index) const
{
    CheckIndex(index);
    return FItems[index].FString;
}

void TStringList::Put(int index, const QString &value)
{
    // A sorted list refuses a positional text change; ReplaceLine is the path that keeps the
    // order.
    if (FSorted)
        SortedListError();
    CheckIndex(index);
    Changing();
    FItems[index].FString = value;
    Changed();
}

TStringObject TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return FItems[index].FObject;
}

void TStringList::PutObject(int index, TStringObject object)
{
    CheckIndex(index);
    Changing();
    // The replaced object, if owned, goes once the change has been reported.
    std::swap(FItems[index].FObject, object);
    Changed();
}

void TStringList::ReplaceLine(int index, const QString &value)
{
    if (!FSorted) {
        Put(index, value);
        return;
    }
    CheckIndex(index);
    int equal = 0;
    // Refuse before anything changes: the line must not be lost to the duplicate error.
    if (FDuplicates == dupError && Find(value, equal)) {
        const bool onlyItself = equal == index
                                && (equal + 1 == Count()
                                    || CompareStrings(FItems[equal + 1].FString, value) != 0);
        if (!onlyItself)
            throw EStringListError(QStringLiteral("String list does not allow duplicates"));
    }
    // One update makes delete and re-add one change; the object is copied first so Delete cannot
    // destroy an owned object.
    TStringsUpdate update(*this);
    TStringObject object = FItems[index].FObject;
    Delete(index);
    AddObject(value, std::move(object));
}

void TStringList::InsertItem(int index, const QString &value, TStringObject object)
{
    // Handlers see the list before the change in OnChanging and after it in OnChange.
    Changing();
    FItems.insert(FItems.begin() + index, TItem{value, std::move(object)});
    Changed();
}

int TStringList::AddObject(const QString &value, TStringObject object)
{
    if (!FSorted)
        return TStrings::AddObject(value, std::move(object));
    // Example: sorted a,c adding b: Find returns false with index 1, so b goes between them.
    int index = 0;
    if (Find(value, index)) {
        switch (FDuplicates) {
        case dupIgnore:
            return index;
        case dupError:
            // Raised before any change, so the list is untouched and no event fires.
            throw EStringListError(QStringLiteral("String list does not allow duplicates"));
        case dupAccept:
            break;
        }
    }
    InsertItem(index, value, std::move(object));
    return index;
}

void TStringList::InsertObject(int index, const QString &value, TStringObject object)
{
    if (FSorted)
        SortedListError();
    TStrings::InsertObject(index, value, std::move(object));
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    // Keep the line's object alive until the list is consistent and the change reported.
    const TStringObject object = std::move(FItems[index].FObject);
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    if (FItems.empty())
        return;
    // Moving the items out lets their owned objects be destroyed after Changed, when the local
    // goes out of scope; an empty list returns early with no events.
    Changing();
    const std::vector<TItem> items = std::move(FItems);
    // A moved-from vector is valid but unspecified; clear makes it empty.
    FItems.clear();
    Changed();
}

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(FItems[index1], FItems[index2]);
    Changed();
}

void TStringList::Move(int curIndex, int newIndex)
{
    // Equal indexes return before the sorted and index checks, so they never raise.
    if (curIndex == newIndex)
        return;
    if (FSorted)
        SortedListError();
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    Changing();
    const auto from = FItems.begin() + curIndex;
    const auto to = FItems.begin() + newIndex;
    // Example on A,B,C,D: Move(1,3) gives A,C,D,B and Move(3,1) gives A,D,B,C.
    if (curIndex < newIndex)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
    Changed();
}

void TStringList::Assign(const TStrings &source)
{
    const auto *list = dynamic_cast<const TStringList *>(&source);
    // A source of another class goes to the base, whose adds follow this list's sorted and
    // duplicate rules; this list itself returns at once there.
    if (!list || list == this) {
        TStrings::Assign(source);
        return;
    }
    // The source's lines are already in its order; take them as they are, then its rules.
    TStringsUpdate update(*this);
    // With FSorted clear, AddObject appends in the source's order without Find or duplicate
    // checks.
    FSorted = false;
    TStrings::Assign(source);
    FCaseSensitive = list->FCaseSensitive;
    FDuplicates = list->FDuplicates;
    FSorted = list->FSorted;
}

int TStringList::IndexOf(const QString &value) const
{
    if (!FSorted)
        return TStrings::IndexOf(value);
    int index = 0;
    return Find(value, index) ? index : -1;
}

int TStringList::CompareStrings(const QString &a, const QString &b) const
{
    return FCaseSensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

bool TStringList::Find(const QString &value, int &index) const
{
    // A lower bound: with duplicates the first equal line is found.
    int low = 0;
    int high = int(FItems.size()) - 1;
    bool found = false;
    // Example on a,b,b,c looking for b: middle 1 is equal, so high becomes 0; middle 0 is less, so
    // low becomes 1; index ends at 1, the first b. An empty list gives index 0 and false.
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int result = CompareStrings(FItems[middle].FString, value);
        if (result < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (result == 0)
                found = true;
        }
    }
    index = low;
    return found;
}

void TStringList::SortItems(const TCompare &compare)
{
    // SetSorted relies on this running while FSorted is still false.
    if (FSorted || FItems.size() < 2)
        return;
    Changing();
    // Sort positions, not lines: the comparison reads the lines where they stand.
    std::vector<int> order(FItems.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps equal lines in their order; the comparison reads positions in FItems,
    // which stays untouched until the sort ends.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(*this, a, b) < 0;
    });
    std::vector<TItem> sorted;
    sorted.reserve(FItems.size());
    // order is a permutation, so each item is moved exactly once.
    for (const int index : order)
        sorted.push_back(std::move(FItems[index]));
    FItems = std::move(sorted);
    Changed();
}

void TStringList::Sort()
{
    SortItems([](const TStringList &list, int a, int b) {
        return list.CompareStrings(list.FItems[a].FString, list.FItems[b].FString);
    });
}

void TStringList::CustomSort(const TCompare &compare)
{
    SortItems(compare);
}

void TStringList::SetSorted(bool value)
{
    if (FSorted == value)
        return;
    // Sort runs before FSorted is set, since SortItems does nothing on a sorted list; turning
    // Sorted off keeps the current order.
    if (value)
        Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value)
{
    if (FCaseSensitive == value)
        return;
    FCaseSensitive = value;
    if (FSorted) {
        // Clearing FSorted lets SetSorted(true) pass its equality check and sort again under the
        // new comparison.
        FSorted = false;
        SetSorted(true);
    }
}
