// Qt's own file dialog, translated, shows its captions and the sizes, types
// and dates of the files it lists whole from its first showing on.

#include "widgets/ZNFileDialogFit.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

using namespace Qt::StringLiterals;

class TestFileDialogFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void columnsShowTheirTextsWhole_data();
    void columnsShowTheirTextsWhole();

private:
    QTemporaryDir FConfig;
};

void TestFileDialogFit::initTestCase()
{
    // The dialog keeps its columns' widths in the user's Qt settings: a
    // folder of our own, before anything reads them.
    QVERIFY(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
}

void TestFileDialogFit::init()
{
    // Each case meets the dialog as a new user does.
    QFile::remove(FConfig.filePath(u"QtProject.conf"_s));
}

void TestFileDialogFit::columnsShowTheirTextsWhole_data()
{
    QTest::addColumn<QString>("language"); // of Qt's texts; empty: as built
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("file"); // listed beside a folder

    QTest::newRow("Russian, logs") << u"ru"_s << u"*.log"_s << u"a.log"_s;
    QTest::newRow("Russian, workbooks") << u"ru"_s << u"Книга Excel (*.xlsx)"_s << u"a.xlsx"_s;
    QTest::newRow("English, logs") << QString() << u"*.log"_s << u"a.log"_s;
}

void TestFileDialogFit::columnsShowTheirTextsWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, filter);
    QFETCH(QString, file);
    QTranslator translator;
    if (!language.isEmpty()) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator.load(QLocale(language), u"qtbase"_s, u"_"_s, folder))
            QSKIP("Qt's translations are not installed");
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QFile listed(dir.filePath(file));
    // Just under a GiB, a sparse file: its size is the longest number.
    QVERIFY(listed.open(QIODevice::WriteOnly) && listed.resize((qint64(1) << 30) - 1));
    listed.close();

    QFileDialog dialog(nullptr, u"Открыть"_s, dir.path(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    ZNFitFileDialogColumns(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *tree = dialog.findChild<QTreeView *>(u"treeView"_s);
    QVERIFY(tree);
    const QAbstractItemModel *model = tree->model();
    // The model reads the folder and the files' details on a thread of its own.
    QTRY_COMPARE(model->rowCount(tree->rootIndex()), 2);
    for (int row = 0; row < 2; ++row)
        QTRY_VERIFY(!model->index(row, 3, tree->rootIndex()).data().toString().isEmpty());

    const QHeaderView *header = tree->header();
    for (int column = 0; column < header->count(); ++column) {
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(header->sectionSizeHint(column) <= header->sectionSize(column), qPrintable(caption));
        if (column == 0)
            continue; // names are as long as they come
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = model->index(row, column, tree->rootIndex());
            QVERIFY2(tree->sizeHintForIndex(index).width() <= header->sectionSize(column),
                     qPrintable(caption + u": "_s + index.data().toString()));
        }
    }
    // All of them side by side, none scrolled out of sight.
    QVERIFY2(header->length() <= tree->viewport()->width(),
             qPrintable(u"%1 in %2"_s.arg(header->length()).arg(tree->viewport()->width())));
}

QTEST_MAIN(TestFileDialogFit)
#include "tst_ZNFileDialogFit.moc"
