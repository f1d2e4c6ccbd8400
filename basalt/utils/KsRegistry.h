#pragma once

#include "basalt/basalt_export.h"
#include "platform/core/Currency.h"

#include <QObject>
#include <QString>

#include <memory>

class TRegistry;

// Root key selector of a TKsRegistry.
enum TTypeSection { tHKEY_LOCAL_MACHINE = 0, tHKEY_CURRENT_USER = 1 };
// Access mask selector of a TKsRegistry: full access, reading, writing.
enum TTypeAccess { tKEY_ALL_ACCESS = 0, tKEY_READ = 1, tKEY_WRITE = 2 };

// A settings store bound to one registry section: RootSection + Section under the selected root
// key. Reads without a default raise when the value is missing; reads with a default fall back to
// it. Every operation that opens first closes the previously open key; reads leave their key open,
// writes always close it. Owned like any QObject (by its parent, or by the creator).
// Raises Exception with the section-open and parameter-not-found messages, and whatever the
// platform registry raises for a value of the wrong type. Belongs to the thread that uses it.
class BASALT_EXPORT TKsRegistry : public QObject
{
    Q_OBJECT
public:
    explicit TKsRegistry(QObject *AOwner = nullptr);
    static std::unique_ptr<TKsRegistry> CreateSection(const QString &aSection);
    ~TKsRegistry() override;

    void Open();
    void Close();
    bool ValueExists(const QString &Name);

    bool ReadBool(const QString &Name);
    bool ReadBool(const QString &Name, bool Default);
    Currency ReadCurrency(const QString &Name);
    Currency ReadCurrency(const QString &Name, Currency Default);
    TDateTime ReadDate(const QString &Name);
    TDateTime ReadDate(const QString &Name, TDateTime Default);
    TDateTime ReadDateTime(const QString &Name);
    TDateTime ReadDateTime(const QString &Name, TDateTime Default);
    double ReadFloat(const QString &Name);
    double ReadFloat(const QString &Name, double Default);
    int ReadInteger(const QString &Name);
    int ReadInteger(const QString &Name, int Default);
    QString ReadString(const QString &Name);
    QString ReadString(const QString &Name, const QString &Default);
    TDateTime ReadTime(const QString &Name);
    TDateTime ReadTime(const QString &Name, TDateTime Default);

    void WriteBool(const QString &Name, bool Value);
    void WriteCurrency(const QString &Name, Currency Value);
    void WriteDate(const QString &Name, TDateTime Value);
    void WriteDateTime(const QString &Name, TDateTime Value);
    void WriteFloat(const QString &Name, double Value);
    void WriteInteger(const QString &Name, int Value);
    void WriteString(const QString &Name, const QString &Value);
    void WriteExpandString(const QString &Name, const QString &Value);
    void WriteTime(const QString &Name, TDateTime Value);

    // Copies the value into Buffer and returns the number of bytes read.
    int ReadBinaryData(const QString &Name, void *Buffer, int BufSize);
    void WriteBinaryData(const QString &Name, const void *Buffer, int BufSize);

    bool DeleteKey();
    bool DeleteValue(const QString &Name);
    // An empty text changes nothing; "Empty" (any case) clears the section; anything else is set.
    void SetSectionWithRules(const QString &aSection);
    QString RootKeyToStr() const;
    void CheckParamWithError(const QString &Name);

    QString RootSection() const { return FRootSection; }
    void SetRootSection(const QString &Value);
    QString Section() const { return FSection; }
    void SetSection(const QString &Value) { FSection = Value; }
    TTypeSection TypeSection() const { return FTypeSection; }
    void SetTypeSection(TTypeSection Value);
    TTypeAccess TypeAccess() const { return FTypeAccess; }
    void SetTypeAccess(TTypeAccess Value);

private:
    QString FullPath() const;
    template<typename T, typename ReadFn>
    T ReadRequired(const QString &Name, ReadFn read);
    template<typename T, typename ReadFn>
    T ReadOrDefault(const QString &Name, T Default, ReadFn read);
    template<typename WriteFn>
    void WriteAndClose(WriteFn write);

    std::unique_ptr<TRegistry> FReg;
    QString FSection;
    TTypeSection FTypeSection = tHKEY_CURRENT_USER;
    TTypeAccess FTypeAccess = tKEY_ALL_ACCESS;
    QString FRootSection;
};
