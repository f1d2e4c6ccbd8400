// The exchange document forms as the client opens them from the plug-in, driven with clicks and
// keys against the development server. The sample folder holds one main file (ON_UPD_0101.txt)
// and the candidates its attachment rules sort out: two attachments carrying the main file's
// GUID, one whose fourth line names another marker, one with only three lines, and a file that
// is no exchange file at all.
#include "tests/tarvo/TarvoTestSupport.h"

#include "basalt/utils/XMLUtils.h"
#include "outside/framework/LocalKernel.h"
#include "outside/framework/NDBControls.h"
#include "outside/framework/Navarch_TLB.h"
#include "outside/framework/StdDocForms.h"
#include "outside/framework/StdListForms.h"
#include "outside/framework/SysDM.h"
#include "platform/core/DateTime.h"
#include "tarvo/tarvo_TLB.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <map>

#include <gtest/gtest.h>

namespace {

const QString Samples = QStringLiteral(TARVO_SAMPLES);

QString Sample(const QString &AName)
{
    return Samples + u'/' + AName;
}

// Saves a picture of the widget when QOR_PNG_DIR names a folder, for a person to look at.
void Snapshot(QWidget &AWidget, const char *AName)
{
    const QByteArray folder = qgetenv("QOR_PNG_DIR");
    if (!folder.isEmpty())
        AWidget.grab().save(QString::fromLocal8Bit(folder) + u'/' + QLatin1String(AName)
                            + QStringLiteral(".png"));
}

template<class T>
T *Child(QWidget *AForm, const char *AName)
{
    return dynamic_cast<T *>(AForm->findChild<QObject *>(QLatin1String(AName)));
}

// The plug-in loaded and registered, the exchange document classes known to the client, and an
// xdg-open that copies the file it is given, so that opened attachments can be read back.
struct DocFixture
{
    explicit DocFixture(const QString &AScript = QString())
        : Plugin(AScript)
    {
        if (Plugin.RegisterServer() != S_OK)
            throw std::runtime_error("the plug-in does not register");
        SysDM().RegisterDocumentClass(26001,
                                      QStringLiteral("Входящий документ"),
                                      CLASS_ImportDocDocument);
        SysDM().RegisterDocumentClass(26002,
                                      QStringLiteral("Исходящий документ"),
                                      CLASS_ExportDocDocument);
        SysDM().RegisterStatus(26002, 2, QStringLiteral("Отправлен"));
        WriteFile(Bin.filePath(QStringLiteral("xdg-open")),
                  "#!/bin/sh\ncp \"$1\" \"$OPENED_COPY.tmp\" && mv \"$OPENED_COPY.tmp\" "
                  "\"$OPENED_COPY\"\n");
        QFile::setPermissions(Bin.filePath(QStringLiteral("xdg-open")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~DocFixture()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QApplication::processEvents();
    }

    // A new document of the class, as the client creates it by its class identifier.
    TStdDocForm *NewDocument(const GUID &AClsid)
    {
        Object = Plugin.Create(AClsid);
        if (!Object || FAILED(Object->Initialize(LocalKernel(), QString())))
            return nullptr;
        QWidget *form = nullptr;
        Object->GetForm(form);
        form->show();
        return dynamic_cast<TStdDocForm *>(form);
    }

    // The shown document form with that caption (DocShow opens forms of its own).
    static TStdDocForm *ShownForm(const QString &ACaption)
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TStdDocForm *>(widget);
                form && form->isVisible() && form->windowTitle() == ACaption)
                return form;
        return nullptr;
    }

    TarvoFixture Plugin;
    ComPtr<IClientObject> Object;
    QTemporaryDir Bin;
    ScopedEnv Path{"PATH", QFile::encodeName(Bin.path()) + ":/usr/bin:/bin"};
    ScopedEnv Opened{"OPENED_COPY", QFile::encodeName(Bin.filePath(QStringLiteral("opened")))};
};

void ClickAction(QWidget *AForm, const char *AFrame, QAction *AAction)
{
    Tfr_List *frame = Child<Tfr_List>(AForm, AFrame);
    ASSERT_NE(frame, nullptr) << AFrame;
    QWidget *button = frame->ToolBar->widgetForAction(AAction);
    ASSERT_NE(button, nullptr) << AAction->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void ClickLoad(QWidget *AForm, const QString &AFile)
{
    const ScopedEnv file("BASALT_DIALOG_FILE", QFile::encodeName(AFile));
    ClickAction(AForm, "fr_DocBody", Child<QAction>(AForm, "act_LoadFiles"));
}

// The rows a frame's grid shows, each as its cells in the order of the columns on screen,
// joined by "|".
QStringList GridRows(QWidget *AForm, const char *AFrame)
{
    const TNDBGrid *grid = Child<Tfr_List>(AForm, AFrame)->Grid;
    const QAbstractItemModel *model = grid->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, grid->horizontalHeader()->logicalIndex(c)).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList SortedRows(QWidget *AForm, const char *AFrame)
{
    QStringList rows = GridRows(AForm, AFrame);
    rows.sort();
    return rows;
}

// The body rows (file, main) that loading the sample main file gives.
const QStringList MainAndAttachments{QStringLiteral("ON_UPD_0101.txt|1"),
                                     QStringLiteral("PRIL_0101_1.txt|0"),
                                     QStringLiteral("PRIL_0101_2.txt|0")};

// The document as the form writes it.
IXMLDOMElement DocumentXML(TStdDocForm *AForm)
{
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DOCUMENT"));
    doc.appendChild(root);
    AForm->FormToXML(root);
    return root;
}

// File name → the file's bytes, from the body rows of a document element.
std::map<QString, QByteArray> BodyFiles(const IXMLDOMElement &ADocument)
{
    std::map<QString, QByteArray> files;
    const IXMLDOMNodeList rows = ADocument.getElementsByTagName(QStringLiteral("ROW"));
    for (int i = 0; i < rows.length(); ++i) {
        const IXMLDOMElement row = IXMLDOMElement::Query(rows.item(i));
        files[GetAttrValue(row, QStringLiteral("FILE_NAME"))]
                = GetCDATABinaryValue(row, QStringLiteral("BODY_DATA"));
    }
    return files;
}

// The header fields that hold a value, as NAME=value.
QStringList HeaderValues(TStdDocForm *AForm)
{
    QStringList values;
    for (int i = 0; i < AForm->cds_Doc_.Fields().Count(); ++i) {
        const TField *field = AForm->cds_Doc_.Fields()[i];
        if (field->FieldKind() == fkData && !field->IsNull())
            values << field->FieldName() + u'=' + field->AsString();
    }
    return values;
}

TEST(TarvoDocForm, AnIncomingDocumentLoadedFromItsFilesIsSavedAndReopened)
{
    DocFixture f;
    TStdDocForm *form = f.NewDocument(CLASS_ImportDocDocument);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Новый Входящий документ"));
    auto *load = Child<QAction>(form, "act_LoadFiles");
    auto *remove = Child<QAction>(form, "act_DeleteFiles");
    ASSERT_TRUE(load && remove);
    EXPECT_TRUE(load->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    QTest::mouseClick(Child<QToolButton>(form, "btn_GenNumber"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(form, "edt_DocNumber")->text(), QStringLiteral("ВХ-1"));

    ClickLoad(form, Sample(QStringLiteral("ON_UPD_0101.txt")));
    // What the server was asked: the file by name, packed, and no document yet.
    const QStringList asked = f.Plugin.LoggedRequests(QStringLiteral("TARVO_IMPORT_ACTION"));
    ASSERT_EQ(asked.size(), 1);
    const IXMLDOMDocument request = IXMLDOMDocument::Create();
    ASSERT_TRUE(request.loadXML(asked[0]));
    EXPECT_EQ(GetAttrValue(request.documentElement(), QStringLiteral("action")),
              QStringLiteral("get_version"));
    EXPECT_EQ(GetAttrValue(request.documentElement(), QStringLiteral("FILE_NAME")),
              QStringLiteral("ON_UPD_0101.txt"));
    EXPECT_FALSE(request.documentElement().hasAttribute(QStringLiteral("DOCUMENT_ID")));
    EXPECT_EQ(GetCDATABinaryValue(request.documentElement(), QStringLiteral("TEXT_CONTENT")),
              ReadFile(Sample(QStringLiteral("ON_UPD_0101.txt"))));

    // The main file and the two attachments with its GUID; not the one whose fourth line names
    // another marker, the three-line one or the file that is no exchange file.
    EXPECT_EQ(SortedRows(form, "fr_DocBody"), MainAndAttachments);
    EXPECT_EQ(Child<TReferenceEdit>(form, "edt_Marker")->Text(), QStringLiteral("UPD"));
    EXPECT_EQ(Child<QLineEdit>(form, "edt_MarkerCaption")->text(),
              QStringLiteral("Универсальный передаточный документ"));
    EXPECT_FALSE(load->isEnabled()) << "loading is offered only while the body is empty";
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(form->Modified());
    Snapshot(*form, "tarvo-import-doc-loaded");

    // Saved, the form shows the document the server keeps.
    QTest::mouseClick(form->tbDoc->widgetForAction(form->OkAction), Qt::LeftButton);
    EXPECT_FALSE(f.Plugin.Dialogs().contains(u"\"icon\":\"error\""))
            << f.Plugin.Dialogs().toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактирование Входящего документа"));
    EXPECT_FALSE(form->Modified());
    const IXMLDOMElement saved = DocumentXML(form);
    const QString id = GetAttrValue(saved, QStringLiteral("ID"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(GetAttrValue(saved, QStringLiteral("VERSION")), QStringLiteral("1"));
    EXPECT_EQ(GetAttrValue(saved, QStringLiteral("GUID_FK")),
              QStringLiteral("c4f2a9e0-7b1d-4e35-9a61-2f0d8b3e1a01"));
    EXPECT_EQ(GetAttrValue(saved, QStringLiteral("SCHEMA_VERSION")), QStringLiteral("1.02"));
    EXPECT_EQ(GetAttrValue(saved, QStringLiteral("BUDGET_ID")), QStringLiteral("2026"));
    EXPECT_EQ(GetAttrValue(saved, QStringLiteral("MARKER_ID")), QStringLiteral("1"));
    form->close();

    // Reopened by the client, every file comes back byte for byte.
    DocShow(id, 26001, QString());
    TStdDocForm *reopened = DocFixture::ShownForm(
            QStringLiteral("Редактирование Входящего документа"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, form);
    EXPECT_EQ(Child<QLineEdit>(reopened, "edt_DocNumber")->text(), QStringLiteral("ВХ-1"));
    const std::map<QString, QByteArray> files = BodyFiles(DocumentXML(reopened));
    ASSERT_EQ(files.size(), 3u);
    for (const auto &[name, bytes] : files)
        EXPECT_EQ(bytes, ReadFile(Sample(name))) << name.toStdString();
    for (const auto &[name, bytes] : BodyFiles(saved))
        EXPECT_TRUE(files.count(name)) << name.toStdString();
}

TEST(TarvoDocForm, DeletingTheFilesKeepsOnlyNumberDateClassAndDocument)
{
    DocFixture f;
    DocShow(QStringLiteral("5001"), 26001, QString());
    TStdDocForm *form = DocFixture::ShownForm(QStringLiteral("Редактирование Входящего документа"));
    ASSERT_NE(form, nullptr);
    auto *remove = Child<QAction>(form, "act_DeleteFiles");
    EXPECT_FALSE(Child<QAction>(form, "act_LoadFiles")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(form, "edt_MarkerCaption")->text(),
              QStringLiteral("Универсальный передаточный документ"));
    const QStringList before = HeaderValues(form);
    {
        const ScopedEnv no("BASALT_DIALOG_ANSWERS", "7");
        ClickAction(form, "fr_DocBody", remove);
    }
    EXPECT_TRUE(f.Plugin.Dialogs().contains(u"Вы действительно хотите удалить вложения?"));
    EXPECT_EQ(GridRows(form, "fr_DocBody").size(), 1) << "No keeps the files";
    EXPECT_EQ(HeaderValues(form), before);
    {
        const ScopedEnv yes("BASALT_DIALOG_ANSWERS", "6");
        ClickAction(form, "fr_DocBody", remove);
    }
    EXPECT_TRUE(GridRows(form, "fr_DocBody").isEmpty());
    EXPECT_EQ(HeaderValues(form),
              (QStringList{QStringLiteral("DOC_NUMBER=ВХ-17"),
                           QStringLiteral("DOC_DATE=") + DateToStr(EncodeDate(2026, 11, 2)),
                           QStringLiteral("DOCUMENTCLASS_ID=26001"),
                           QStringLiteral("DOCUMENT_ID=5001")}));
    EXPECT_TRUE(Child<TReferenceEdit>(form, "edt_Marker")->Text().isEmpty());
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(Child<QAction>(form, "act_LoadFiles")->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
}

TEST(TarvoDocForm, CopiesAndDocumentsWithoutLinksAskTheServerNothing)
{
    DocFixture f;
    TStdDocForm *form = f.NewDocument(CLASS_ImportDocDocument);
    ASSERT_NE(form, nullptr);
    const QString body = QStringLiteral(
            R"(<DOCBODY><ROW ID="71" TARVODOC_ID="5001" FILE_NAME="a.txt" IS_TITLE="1"/></DOCBODY>)");
    const QString links = QStringLiteral(
            R"(<TARVOLINKDOC><TARVOLINKDOC SLAVE_ID="5002"/></TARVOLINKDOC>)");
    const struct
    {
        const char *Name;
        QString XML;
        int BodyRows;
        bool Fetches;
    } cases[] = {
            {"a copy",
             R"(<DOCUMENT ID="5001" DocAction="InsertCopy">)" + body + links + "</DOCUMENT>",
             0,
             false},
            {"a copy in lower case",
             R"(<DOCUMENT ID="5001" DocAction="insertcopy">)" + body + links + "</DOCUMENT>",
             0,
             false},
            {"a copy in upper case",
             R"(<DOCUMENT ID="5001" DocAction="INSERTCOPY">)" + body + links + "</DOCUMENT>",
             0,
             false},
            {"no links announced", R"(<DOCUMENT ID="5001">)" + body + "</DOCUMENT>", 1, false},
            {"links announced", R"(<DOCUMENT ID="5001">)" + body + links + "</DOCUMENT>", 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const qsizetype fetchesBefore = f.Plugin.LoggedRequests(QStringLiteral("DATASETFETCH"))
                                                .filter(QStringLiteral("TARVOLINKDOC"))
                                                .size();
        const IXMLDOMDocument doc = IXMLDOMDocument::Create();
        ASSERT_TRUE(doc.loadXML(c.XML));
        form->XMLToForm(doc.documentElement());
        EXPECT_EQ(GridRows(form, "fr_DocBody").size(), c.BodyRows);
        const QStringList fetches = f.Plugin.LoggedRequests(QStringLiteral("DATASETFETCH"))
                                            .filter(QStringLiteral("TARVOLINKDOC"));
        EXPECT_EQ(fetches.size() - fetchesBefore, c.Fetches ? 1 : 0);
        if (c.Fetches) {
            EXPECT_TRUE(fetches.last().contains(u"paramNames=\"MASTER_ID\""));
            EXPECT_TRUE(fetches.last().contains(u"paramValues=\"5001\""));
            // The linked document with its class and its status caption.
            EXPECT_EQ(GridRows(form, "fr_linkDocs"),
                      QStringList{
                              QStringLiteral("ИСХ-4|%1|Исходящий документ|Отправлен|Ответ на ВХ-17")
                                      .arg(DateToStr(EncodeDate(2026, 11, 10)))});
        } else {
            EXPECT_TRUE(GridRows(form, "fr_linkDocs").isEmpty());
        }
    }
}

TEST(TarvoDocForm, TheDocumentXMLCarriesTheFilesAndLinksUnchanged)
{
    DocFixture f;
    TStdDocForm *form = f.NewDocument(CLASS_ExportDocDocument);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Новый Исходящий документ"));
    // Bytes a text channel would bend: CR LF, a lone CR, "]]>", zero and high bytes.
    const QByteArray bytes("FK|1\r\nline\rtwo]]>three\x00\xff\xfe end\r\n", 34);
    const IXMLDOMDocument doc = IXMLDOMDocument::Create();
    const IXMLDOMElement root = doc.createElement(QStringLiteral("DOCUMENT"));
    doc.appendChild(root);
    for (const auto &[name, value] : {std::pair{"ID", "5002"},
                                      std::pair{"VERSION", "3"},
                                      std::pair{"DOCUMENTCLASS_ID", "26002"},
                                      std::pair{"DOC_NUMBER", "ИСХ-4"},
                                      std::pair{"DOC_DATE", "2026-11-10T00:00:00.000"},
                                      std::pair{"MARKER_ID", "2"},
                                      std::pair{"REMARK", "строка 1\nстрока 2"}})
        root.setAttribute(QLatin1String(name), QString::fromUtf8(value));
    const IXMLDOMElement body = doc.createElement(QStringLiteral("DOCBODY"));
    root.appendChild(body);
    const IXMLDOMElement row = doc.createElement(QStringLiteral("ROW"));
    body.appendChild(row);
    row.setAttribute(QStringLiteral("ID"), QStringLiteral("9001"));
    row.setAttribute(QStringLiteral("FILE_NAME"), QStringLiteral("двоичный.bin"));
    row.setAttribute(QStringLiteral("IS_TITLE"), QStringLiteral("1"));
    SetCDATABinaryValue(row, QStringLiteral("BODY_DATA"), bytes);
    const IXMLDOMElement links = doc.createElement(QStringLiteral("TARVOLINKDOC"));
    root.appendChild(links);
    form->XMLToForm(root);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Редактирование Исходящего документа"));

    const IXMLDOMElement written = DocumentXML(form);
    EXPECT_EQ(BodyFiles(written),
              (std::map<QString, QByteArray>{{QStringLiteral("двоичный.bin"), bytes}}));
    // The links the server gave (5002 is linked to 5001) go back as SLAVE_ID children.
    const IXMLDOMNodeList slaves = written.getElementsByTagName(QStringLiteral("TARVOLINKDOC"));
    ASSERT_EQ(slaves.length(), 2);
    EXPECT_EQ(slaves.item(1).xml(), QStringLiteral(R"(<TARVOLINKDOC SLAVE_ID="5001"/>)"));

    // Read back into another form, the document writes the same XML again.
    ComPtr<IClientObject> keep = f.Object;
    TStdDocForm *second = f.NewDocument(CLASS_ExportDocDocument);
    second->XMLToForm(written);
    EXPECT_EQ(DocumentXML(second).xml(), written.xml());
}

TEST(TarvoDocForm, AFailedLoadReportsAndKeepsWhatItMust)
{
    // The server's rules for UPD: a good one for PRIL, then one whose position is no number.
    DocFixture f(QStringLiteral(
            R"(<TARVO_SCRIPT><APP_CONNECT MARKER="UPD">)"
            R"(<APP APP_MARKER="PRIL" LINE_APP_GUID="4" COL_APP_GUID="1" LINE_TITLE_GUID="1" COL_TITLE_GUID="1"/>)"
            R"(<APP APP_MARKER="SCAN" LINE_APP_GUID="четыре" COL_APP_GUID="1" LINE_TITLE_GUID="1" COL_TITLE_GUID="1"/>)"
            R"(</APP_CONNECT></TARVO_SCRIPT>)"));
    TStdDocForm *form = f.NewDocument(CLASS_ImportDocDocument);
    ASSERT_NE(form, nullptr);
    const QStringList header = HeaderValues(form);

    // Cancelled: nothing is sent.
    {
        const ScopedEnv cancel("BASALT_DIALOG_ANSWERS", "2");
        ClickLoad(form, Sample(QStringLiteral("ON_UPD_0101.txt")));
    }
    EXPECT_TRUE(f.Plugin.LoggedRequests(QStringLiteral("TARVO_IMPORT_ACTION")).isEmpty());

    // A file the server does not recognise: its text, and the document as it was.
    ClickLoad(form, Sample(QStringLiteral("notes.txt")));
    EXPECT_TRUE(f.Plugin.Dialogs().contains(u"Файл «notes.txt» не является файлом обмена."))
            << f.Plugin.Dialogs().toStdString();
    EXPECT_TRUE(GridRows(form, "fr_DocBody").isEmpty());
    EXPECT_EQ(HeaderValues(form), header);
    EXPECT_FALSE(form->Modified());

    // A rule position that is no number fails the load; the files attached before it stay.
    ClickLoad(form, Sample(QStringLiteral("ON_UPD_0101.txt")));
    EXPECT_TRUE(f.Plugin.Dialogs().contains(u"четыре")) << f.Plugin.Dialogs().toStdString();
    EXPECT_EQ(SortedRows(form, "fr_DocBody"), MainAndAttachments);
}

TEST(TarvoDocForm, AttachmentsAndLinkedDocumentsOpenFromTheLists)
{
    DocFixture f;
    DocShow(QStringLiteral("5001"), 26001, QString());
    TStdDocForm *form = DocFixture::ShownForm(QStringLiteral("Редактирование Входящего документа"));
    ASSERT_NE(form, nullptr);
    form->resize(760, 540);
    Snapshot(*form, "tarvo-import-doc");

    // The attachment comes from the server as a job and is opened as a file.
    Tfr_List *files = Child<Tfr_List>(form, "fr_DocBody");
    QTest::mouseClick(files->Grid->viewport(),
                      Qt::LeftButton,
                      {},
                      files->Grid->visualRect(files->Grid->model()->index(0, 0)).center());
    ClickAction(form, "fr_DocBody", files->EditAction);
    EXPECT_EQ(f.Plugin.LoggedRequests(QStringLiteral("TARVO_PROCESS_ACTION")),
              QStringList{QStringLiteral(
                      R"(<TARVO_PROCESS_ACTION BODY_ID="500101" action="load_file"/>)")});
    const QString opened = f.Bin.filePath(QStringLiteral("opened"));
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(opened) && wait.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(ReadFile(opened),
              QByteArray("FK|1.02|UPD|2026\nGUID|5a1c0e7e-0001-4c3b-9d55-000000005001\n"
                         "Счёт-фактура № 17 от 02.11.2026\nUPD|17|2026-11-02\n"));

    // The linked document opens in a form of its class.
    auto *pages = Child<QTabWidget>(form, "pc_Main");
    auto *tabs = pages->findChild<QTabBar *>();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QApplication::processEvents(); // the page lays out its grid
    Snapshot(*form, "tarvo-import-doc-links");
    Tfr_List *links = Child<Tfr_List>(form, "fr_linkDocs");
    ASSERT_EQ(GridRows(form, "fr_linkDocs").size(), 1);
    const QPoint row = links->Grid->visualRect(links->Grid->model()->index(0, 0)).center();
    // The test library sends a double click without its first press: the press comes first.
    QTest::mouseClick(links->Grid->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(links->Grid->viewport(), Qt::LeftButton, {}, row);
    TStdDocForm *linked = DocFixture::ShownForm(
            QStringLiteral("Редактирование Исходящего документа"));
    ASSERT_NE(linked, nullptr) << f.Plugin.Dialogs().toStdString();
    EXPECT_EQ(Child<QLineEdit>(linked, "edt_DocNumber")->text(), QStringLiteral("ИСХ-4"));
    EXPECT_EQ(Child<TReferenceEdit>(linked, "edt_Org")->Text(), QStringLiteral("АО «Речной порт»"));
    EXPECT_FALSE(Child<QAction>(linked, "act_LoadFiles")->isVisible())
            << "an outgoing document is not loaded from files";
    linked->resize(760, 540);
    Snapshot(*linked, "tarvo-export-doc");
}

} // namespace
