#pragma once

#include "platform/platform_export.h"
#include "platform/text/Encodings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The platform's string lists: TStrings, the abstract list of text lines with attached objects,
// and TStringList, the list that stores them and can keep them sorted. Several parts of the
// product rely on their exact rules for quoting (DelimitedText, CommaText), name=value lines
// (Names, Values) and sorting (Sorted, Duplicates, CaseSensitive, Find).
//
// Comparison: lists compare with AnsiCompareText (ignoring case, the default) or AnsiCompareStr
// (CaseSensitive). Both are deterministic and independent of the process locale: see below.
//
// Objects and ownership: each line may carry an object, held as TStringObject. An object handed
// over as std::unique_ptr (or std::shared_ptr) is owned by the line and destroyed when the line is
// deleted, the list cleared or destroyed, or the line's object replaced; this is the list "that
// owns its objects". A raw pointer is attached with UnownedObject() and is never deleted. Copying
// lines into another list (Assign, AddStrings) shares an owned object: it lives as long as the
// last line that holds it.
//
// Errors: an index out of range raises EStringListError "List index out of bounds (%d)"; a
// duplicate in a sorted list with dupError raises "String list does not allow duplicates";
// Insert, Move and Strings assignment on a sorted list raise "Operation not allowed on sorted
// list". Files that cannot be read or written raise EFOpenError / EFCreateError.
//
// Threads: a list belongs to one thread at a time. OnChange/OnChanging handlers must not throw
// (they also run from destructors of update scopes).

using TStringObject = std::shared_ptr<void>;

// A line object the list refers to but does not own.
PLATFORM_EXPORT TStringObject UnownedObject(void *object);

// Compares ignoring case: both texts are case-folded and compared by UTF-16 code unit, so
// "a" < "B" and the order does not depend on the locale of the machine.
int AnsiCompareText(const QString &a, const QString &b);
// Compares with case: texts that are equal ignoring case are ordered lower case first at their
// first difference ("a" < "A" < "b"), as the Windows clients sort; otherwise as AnsiCompareText.
int AnsiCompareStr(const QString &a, const QString &b);

class PLATFORM_EXPORT TStrings
{
public:
    TStrings();
    virtual ~TStrings();
    TStrings(const TStrings &) = delete;
    TStrings &operator=(const TStrings &) = delete;

    int Count() const { return GetCount(); }
    QString Strings(int index) const { return Get(index); }
    void SetStrings(int index, const QString &value) { Put(index, value); }
    void *Objects(int index) const { return GetObject(index).get(); }
    template<typename T>
    T *ObjectAs(int index) const
    {
        return static_cast<T *>(Objects(index));
    }
    void SetObjects(int index, TStringObject object) { PutObject(index, std::move(object)); }

    // Add returns the index of the new line (its sorted place in a sorted list).
    int Add(const QString &value) { return AddObject(value, nullptr); }
    virtual int AddObject(const QString &value, TStringObject object);
    // Adds the line name + NameValueSeparator + value.
    int AddPair(const QString &name, const QString &value);
    void Insert(int index, const QString &value) { InsertObject(index, value, nullptr); }
    virtual void InsertObject(int index, const QString &value, TStringObject object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int index1, int index2) = 0;
    // Moves a line with its object; both indexes must be valid.
    virtual void Move(int curIndex, int newIndex) = 0;
    void AddStrings(const TStrings &strings);
    void AddStrings(const QStringList &strings);
    // Copies the lines, their objects and the formatting properties (separators, quote, line
    // break, encodings) of another list.
    virtual void Assign(const TStrings &source);
    QStringList ToStringList() const;

    virtual int IndexOf(const QString &value) const;
    // The first line whose name compares equal to name; lines without a separator have no name.
    virtual int IndexOfName(const QString &name) const;
    int IndexOfObject(const void *object) const;

    // Name=value lines. Names(i) is empty for a line without NameValueSeparator, and so is
    // ValueFromIndex(i). SetValues with an empty value deletes the line; with a new name it adds
    // one. In a sorted list the changed line moves to its sorted place.
    QString Names(int index) const;
    QString Values(const QString &name) const;
    void SetValues(const QString &name, const QString &value);
    QString ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const QString &value);

    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar value) { FNameValueSeparator = value; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar value) { FDelimiter = value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar value) { FQuoteChar = value; }
    // When false (the default), blanks and control characters (codes up to 32) also end an item
    // of DelimitedText and are skipped around items, and items containing them are quoted.
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }

    // Writing: the lines joined by Delimiter. A line is quoted (QuoteChar around it, inner quote
    // characters doubled) when it contains the quote character, the delimiter or, unless
    // StrictDelimiter, a character up to the blank; an empty line is written as nothing, except
    // that a list of one empty line gives two quote characters. Reading: the rule above in
    // reverse; a quoted item may contain delimiters, text after its closing quote starts the next
    // item, an unterminated quote runs to the end, and a delimiter at the very end adds an empty
    // item. An empty text gives an empty list.
    QString DelimitedText() const;
    void SetDelimitedText(const QString &value);
    // DelimitedText with the delimiter ',' and the quote '"' whatever the list's own settings.
    QString CommaText() const;
    void SetCommaText(const QString &value);

    // Every line followed by LineBreak (the last one only when TrailingLineBreak). Setting splits
    // at CR, LF and CR LF when LineBreak is the default "\r\n", else at LineBreak itself; a line
    // break at the very end does not add an empty line.
    QString Text() const;
    void SetText(const QString &value);
    QString LineBreak() const { return FLineBreak; }
    void SetLineBreak(const QString &value) { FLineBreak = value; }
    bool TrailingLineBreak() const { return FTrailingLineBreak; }
    void SetTrailingLineBreak(bool value) { FTrailingLineBreak = value; }

    // Loading without an encoding detects a byte-order mark and otherwise decodes with
    // DefaultEncoding (the ANSI code page unless set); with an encoding, only that encoding's
    // mark is skipped. Encoding() then remembers what was used, and saving without an encoding
    // uses it (DefaultEncoding before any load). Saving writes the encoding's byte-order mark
    // when WriteBOM (the default) and the encoding has one.
    void LoadFromBytes(const QByteArray &bytes, std::optional<TEncoding> encoding = std::nullopt);
    QByteArray SaveToBytes(std::optional<TEncoding> encoding = std::nullopt) const;
    void LoadFromFile(const QString &fileName, std::optional<TEncoding> encoding = std::nullopt);
    void SaveToFile(const QString &fileName,
                    std::optional<TEncoding> encoding = std::nullopt) const;
    TEncoding DefaultEncoding() const { return FDefaultEncoding; }
    void SetDefaultEncoding(TEncoding value) { FDefaultEncoding = value; }
    std::optional<TEncoding> Encoding() const { return FEncoding; }
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool value) { FWriteBOM = value; }

    // Nested updates: the list reports one change when the outermost update ends.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // The order of two lines under the list's comparison rule (zero: equal).
    virtual int CompareStrings(const QString &a, const QString &b) const;

protected:
    virtual int GetCount() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString &value) = 0;
    // Gives the line at index a new text for Values and ValueFromIndex: Put, or in a sorted list a
    // move to the new text's place.
    virtual void ReplaceLine(int index, const QString &value);
    virtual TStringObject GetObject(int index) const = 0;
    virtual void PutObject(int index, TStringObject object) = 0;
    // Inserts at a valid index (0..Count): InsertObject has checked it.
    virtual void InsertItem(int index, const QString &value, TStringObject object) = 0;
    // Called when the outermost update begins (true) and ends (false).
    virtual void SetUpdateState(bool updating);
    [[noreturn]] static void ListIndexError(int index);

private:
    int FUpdateCount = 0;
    QChar FNameValueSeparator = u'=';
    QChar FDelimiter = u',';
    QChar FQuoteChar = u'"';
    bool FStrictDelimiter = false;
    QString FLineBreak = QStringLiteral("\r\n");
    bool FTrailingLineBreak = true;
    TEncoding FDefaultEncoding = TEncoding::Ansi;
    std::optional<TEncoding> FEncoding;
    bool FWriteBOM = true;
};

// BeginUpdate for the life of the object, EndUpdate when it goes out of scope.
class PLATFORM_EXPORT TStringsUpdate
{
public:
    explicit TStringsUpdate(TStrings &strings)
        : FStrings(strings)
    {
        FStrings.BeginUpdate();
    }
    ~TStringsUpdate() { FStrings.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate &) = delete;
    TStringsUpdate &operator=(const TStringsUpdate &) = delete;

private:
    TStrings &FStrings;
};

// How a sorted list treats a line equal to one it already holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class PLATFORM_EXPORT TStringList : public TStrings
{
public:
    using TNotifyEvent = std::function<void(TStringList &sender)>;
    // Negative when the line at index1 sorts before the one at index2, zero when equal.
    using TCompare = std::function<int(const TStringList &list, int index1, int index2)>;

    TStringList();
    ~TStringList() override;

    // In a sorted list Add puts the line at its sorted place: before the lines equal to it under
    // dupAccept; under dupIgnore it adds nothing (an owned object handed in is destroyed) and
    // returns the index of the equal line. Duplicates are only checked while Sorted.
    int AddObject(const QString &value, TStringObject object) override;
    void InsertObject(int index, const QString &value, TStringObject object) override;
    void Delete(int index) override;
    void Clear() override;
    void Exchange(int index1, int index2) override;
    void Move(int curIndex, int newIndex) override;
    void Assign(const TStrings &source) override;
    int IndexOf(const QString &value) const override;
    int CompareStrings(const QString &a, const QString &b) const override;

    // Binary search: true when an equal line exists; index is then the first equal line, else
    // the place where value would be inserted. Meaningful only while the list is sorted.
    bool Find(const QString &value, int &index) const;
    // Sorts by CompareStrings; equal lines keep their order. Both do nothing while Sorted.
    void Sort();
    void CustomSort(const TCompare &compare);

    bool Sorted() const { return FSorted; }
    // Turning Sorted on sorts the list (duplicates already present stay).
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // A sorted list is sorted again under the new rule.
    void SetCaseSensitive(bool value);

    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }

protected:
    int GetCount() const override { return int(FItems.size()); }
    QString Get(int index) const override;
    void Put(int index, const QString &value) override;
    TStringObject GetObject(int index) const override;
    void PutObject(int index, TStringObject object) override;
    void ReplaceLine(int index, const QString &value) override;
    void InsertItem(int index, const QString &value, TStringObject object) override;
    void SetUpdateState(bool updating) override;
    // Called after every change of the lines or their objects, inside updates too; raises the
    // change event when no update is running. Lists that index their lines drop the index here.
    virtual void Changed();

private:
    struct TItem
    {
        QString FString;
        TStringObject FObject;
    };

    void CheckIndex(int index) const;
    void Changing();
    void SortItems(const TCompare &compare);

    std::vector<TItem> FItems;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
};
