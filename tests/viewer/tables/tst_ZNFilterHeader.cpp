// The tables' header: each section's caption, sort arrow and filter button
// share its width without overlapping, the caption cut with "…" to its
// room; a click on the button filters, beside it sorts.

#include "tables/ZNLogTableView.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Column order mirrors the four header labels; ColumnCount sizes the model, so a new column must
// come before it.
enum { UserColumn, ThreadColumn, DateColumn, PlainColumn, ColumnCount };

struct TFixture
{
    // Model is declared before View, so it is destroyed after View and outlives the view that
    // points at it.
    QStandardItemModel Model{3, ColumnCount};
    TZNLogTableView View;
    // Members initialise in declaration order, so View must stay above Header for FilterHeader()
    // to be called on a constructed view.
    TZNFilterHeader *Header = View.FilterHeader();

    TFixture()
    {
        Model.setHorizontalHeaderLabels({u"Пользователь"_s, u"ThreadID"_s, u"Дата"_s, u"Без фильтра"_s});
        View.setModel(&Model);
        // Every column but PlainColumn gets a filter button, which lets one row check that the
        // caption takes the whole section when there is no button.
        Header->SetFilterable([](int ALogical) { return ALogical != PlainColumn; });
        // 800 pixels is wide enough that resizing the tested column doesn't depend on neighbours
        // being squeezed.
        View.resize(800, 200);
        View.show();
    }
};

} // namespace

class TestFilterHeader : public QObject
{
    Q_OBJECT

private slots:
    void partsShareTheSection_data();
    void partsShareTheSection();
    void captionPaintsOnlyInItsRoom_data();
    void captionPaintsOnlyInItsRoom();
    void clicks_data();
    void clicks();
    void highEnoughForCaptionAndButton();
};

// AWidth 0: the width the header asks for the column.
void TestFilterHeader::partsShareTheSection_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("button");
    // Columns are column, width, sorted, whole and button; a width of 0 is replaced by
    // sectionSizeHint in the test.
    QTest::newRow("long caption, narrow section: cut") << int(UserColumn) << 80 << false << false << true;
    QTest::newRow("long caption, narrow section, sorted by it: cut") << int(UserColumn) << 80 << true << false << true;
    QTest::newRow("as wide as it asks: whole") << int(UserColumn) << 0 << false << true << true;
    QTest::newRow("as wide as it asks, sorted by it: whole") << int(UserColumn) << 0 << true << true << true;
    QTest::newRow("a few letters beside the button") << int(ThreadColumn) << 40 << false << false << true;
    QTest::newRow("short caption, wide section: whole") << int(DateColumn) << 120 << true << true << true;
    QTest::newRow("no filter: the caption has the room") << int(PlainColumn) << 0 << true << true << false;
    // Even a one-pixel section must keep at least one letter plus the ellipsis, which the cut
    // branch checks with shown.size() > 1.
    QTest::newRow("narrowest section, sorted by it: a letter still shows")
        << int(ThreadColumn) << 1 << true << false << true;
}

void TestFilterHeader::partsShareTheSection()
{
    QFETCH(int, column);
    QFETCH(int, width);
    QFETCH(bool, sorted);
    QFETCH(bool, whole);
    QFETCH(bool, button);
    TFixture f;
    if (sorted) {
        f.Header->setSortIndicatorShown(true);
        // The indicator is only shown for sorted rows, so the Arrow rect must be empty otherwise.
        f.Header->setSortIndicator(column, Qt::DescendingOrder);
    }
    f.Header->resizeSection(column, width > 0 ? width : f.Header->sectionSizeHint(column));
    const QRect section(f.Header->sectionViewportPosition(column), 0, f.Header->sectionSize(column),
                        f.Header->height());
    // Caption, Arrow and Button are viewport rectangles; each must sit inside the section and none
    // may overlap another.
    const TZNFilterHeader::TSectionParts parts = f.Header->SectionParts(column);
    QCOMPARE(!parts.Button.isEmpty(), button);
    if (button) {
        // A button smaller than 16 by 16 pixels fails even when it fits the section.
        QVERIFY(parts.Button.width() >= 16 && parts.Button.height() >= 16);
        QVERIFY(section.contains(parts.Button));
    }
    QCOMPARE(!parts.Arrow.isEmpty(), sorted);
    QVERIFY(section.contains(parts.Caption));
    QVERIFY(!parts.Caption.intersects(parts.Button));
    QVERIFY(!parts.Caption.intersects(parts.Arrow));
    QVERIFY(!parts.Arrow.intersects(parts.Button));

    const QString caption = f.Model.headerData(column, Qt::Horizontal).toString();
    const QString shown = f.Header->ShownCaption(column);
    // The shown text is measured with the header's own font, so a cut caption must really fit its
    // rect rather than just be shorter.
    QVERIFY2(f.Header->fontMetrics().horizontalAdvance(shown) <= parts.Caption.width(), qPrintable(shown));
    if (whole) {
        QCOMPARE(shown, caption);
    } else {
        // A cut caption is a prefix of the full one plus "…", e.g. a shortened prefix of the user
        // caption followed by the ellipsis.
        QVERIFY2(shown.size() > 1 && shown.endsWith(u'…') && caption.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(shown != caption);
    }
}

// The section painted with its caption and without: they differ only
// within the caption's room.
void TestFilterHeader::captionPaintsOnlyInItsRoom_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sorted");
    QTest::newRow("cut beside the button") << 80 << false;
    QTest::newRow("cut beside the arrow") << 80 << true;
    QTest::newRow("whole") << 200 << true;
}

void TestFilterHeader::captionPaintsOnlyInItsRoom()
{
    QFETCH(int, width);
    QFETCH(bool, sorted);
    TFixture f;
    // Grabbing paints the real widget, so the window must be exposed first or both images could be
    // blank.
    QVERIFY(QTest::qWaitForWindowExposed(&f.View));
    f.Header->setSortIndicatorShown(sorted);
    // Passing -1 when not sorted clears any indicator, so no arrow is painted in that row.
    f.Header->setSortIndicator(sorted ? UserColumn : -1, Qt::AscendingOrder);
    f.Header->resizeSection(UserColumn, width);
    const QRect section(f.Header->sectionViewportPosition(UserColumn), 0, f.Header->sectionSize(UserColumn),
                        f.Header->height());
    const QImage with = f.Header->viewport()->grab(section).toImage();
    // Clearing the caption leaves the arrow and button unchanged, so any pixel that differs
    // between the two grabs comes from the caption.
    f.Model.setHeaderData(UserColumn, Qt::Horizontal, QString());
    const QImage without = f.Header->viewport()->grab(section).toImage();
    QCOMPARE(with.size(), without.size());
    // The room is shifted from viewport to grab coordinates, because the images start at the
    // section's top-left.
    const QRect room = f.Header->SectionParts(UserColumn).Caption.translated(-section.topLeft());
    int differing = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) == without.pixel(x, y))
                continue;
            ++differing;
            QVERIFY2(room.contains(x, y), qPrintable(u"caption painted at %1,%2"_s.arg(x).arg(y)));
        }
    }
    // Without this, a caption that was never painted would pass the loop with zero differences.
    QVERIFY(differing > 0);
}

// Where a click lands, relative to the filter button of the user column.
void TestFilterHeader::clicks_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("filters");
    QTest::addColumn<bool>("sorts");
    QTest::newRow("the button's left edge") << u"button left"_s << true << false;
    QTest::newRow("the button's middle") << u"button middle"_s << true << false;
    QTest::newRow("the button's right edge") << u"button right"_s << true << false;
    QTest::newRow("just left of the button") << u"caption end"_s << false << true;
    QTest::newRow("the resize grip") << u"grip"_s << false << false;
}

void TestFilterHeader::clicks()
{
    QFETCH(QString, where);
    QFETCH(bool, filters);
    QFETCH(bool, sorts);
    TFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.View));
    f.Header->resizeSection(UserColumn, 80);
    const QRect button = f.Header->ButtonRect(UserColumn);
    QVERIFY(!button.isEmpty());
    const int sectionRight = f.Header->sectionViewportPosition(UserColumn) + f.Header->sectionSize(UserColumn) - 1;
    // "caption end" is two pixels left of the button and "grip" is one pixel inside the section's
    // right edge, where a press resizes instead of clicking.
    const int x = where == u"button left"_s    ? button.left()
                  : where == u"button middle"_s ? button.center().x()
                  : where == u"button right"_s  ? button.right()
                  : where == u"caption end"_s   ? button.left() - 2
                                                : sectionRight - 1;
    QSignalSpy filtered(f.Header, &TZNFilterHeader::FilterButtonClicked);
    QSignalSpy clicked(f.Header, &QHeaderView::sectionClicked);
    // Clicks land halfway down the header, so the button's vertical extent must cover that line.
    QTest::mouseClick(f.Header->viewport(), Qt::LeftButton, {}, QPoint(x, f.Header->height() / 2));
    QCOMPARE(filtered.size(), filters ? 1 : 0);
    if (filters)
        QCOMPARE(filtered.first().first().toInt(), int(UserColumn));
    // A click on the button must not also emit sectionClicked, or the column would sort as well as
    // filter.
    QCOMPARE(clicked.size(), sorts ? 1 : 0);
}

void TestFilterHeader::highEnoughForCaptionAndButton()
{
    TFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.View));
    // The header needs room for one line of text plus at least two pixels.
    QVERIFY(f.Header->height() >= f.Header->fontMetrics().height() + 2);
    // The button's height is checked against ButtonWidth, so the header may not squash the button
    // below its width.
    QVERIFY(f.Header->ButtonRect(UserColumn).height() >= TZNFilterHeader::ButtonWidth);
}

QTEST_MAIN(TestFilterHeader)
#include "tst_ZNFilterHeader.moc"
