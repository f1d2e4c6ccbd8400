#pragma once

#include "platform/core/FormatSettings.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

// The number settings of one locale for the length of a test: its decimal and thousands
// separators.
class ScopedSeparators
{
public:
    ScopedSeparators(QChar decimal, QChar thousands)
        : FSaved(FormatSettings)
    {
        FormatSettings.DecimalSeparator = decimal;
        FormatSettings.ThousandSeparator = thousands;
    }
    ~ScopedSeparators() { FormatSettings = FSaved; }
    ScopedSeparators(const ScopedSeparators &) = delete;
    ScopedSeparators &operator=(const ScopedSeparators &) = delete;

private:
    TFormatSettings FSaved;
};

struct SeparatorCase
{
    const char *name;
    QChar decimal;
    QChar thousands;
};

// A comma with a blank and with a non-breaking blank, a comma with a point, a point with a blank.
inline const SeparatorCase kSeparatorCases[] = {
        {"comma, blank", u',', u' '},
        {"comma, non-breaking blank", u',', QChar(0x00A0)},
        {"comma, point", u',', u'.'},
        {"point, blank", u'.', u' '},
};

// The name of a parameterised test: the letters and digits of its case's name.
struct CaseName
{
    template<class Param>
    std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        std::string name = info.param.name;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    }
};

// A shown, active window holding the control under test and a plain edit to move the focus to.
class EditWindow
{
public:
    EditWindow()
        : Layout(new QVBoxLayout(&Window))
        , Other(new QLineEdit(&Window))
    {
        Layout->addWidget(Other);
    }

    // Adds the control, shows the window and makes it active.
    template<class T>
    T *Add(T *control)
    {
        Layout->addWidget(control);
        control->show();
        if (!Window.isVisible()) {
            Window.resize(360, 200);
            Window.show();
            Window.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        }
        return control;
    }

    // Moves the focus to the plain edit (the control under test is left).
    void Leave()
    {
        Other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    QWidget Window;
    QVBoxLayout *Layout;
    QLineEdit *Other;
};
