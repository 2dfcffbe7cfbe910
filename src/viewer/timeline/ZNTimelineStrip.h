#pragma once

#include "ZNCodePage.h"
#include "ZNTimeline.h"

#include <QWidget>

#include <optional>

// A band of columns, one per bucket of time over the whole log: records with
// an exception stacked in a warm colour under the others in a neutral one.
// Its tooltip names the bucket under the mouse, its counts, its most frequent
// exception classes and the records without a readable time; the focused
// record's time is marked.
class TZNTimelineStrip : public QWidget
{
    Q_OBJECT
public:
    // Columns are at least this wide: the counter asks for as many buckets
    // as fit.
    static constexpr int ColumnWidth = 2;

    explicit TZNTimelineStrip(QWidget *AParent = nullptr);

    void SetTimeline(const TZNTimeline &ATimeline);
    // The log's code page, for the exception classes' names.
    void SetCodePage(const TZNCodePage &ACodePage) { FCodePage = ACodePage; }
    const TZNTimeline &Timeline() const { return FTimeline; }
    void SetFocusedMoment(std::optional<qint64> AMoment);
    // The times of the records the table shows on screen: a bar along the top.
    void SetShownSpan(std::optional<std::pair<qint64, qint64>> ASpan);
    // The time range the table is narrowed to, shaded; nothing for none.
    void SetRange(std::optional<std::pair<qint64, qint64>> ARange);
    // How many buckets the strip has room for.
    int Buckets() const { return qMax(1, width() / ColumnWidth); }
    // The bucket's start at a point of the strip, nothing where none is.
    std::optional<qint64> BucketAt(int AX) const;
    // The tooltip's text for a bucket.
    QString Describe(qint64 ABucketStart) const;

    QSize sizeHint() const override { return {400, 60}; }
    QSize minimumSizeHint() const override { return {100, 40}; }

signals:
    // The user clicked the bucket that starts at AStart.
    void BucketClicked(qint64 AStart, qint64 AEnd);
    // The strip's width changed: the counts may want other buckets.
    void WidthChanged();
    // The user dragged across the buckets from AFrom up to AEnd.
    void RangeSelected(qint64 AFrom, qint64 AEnd);
    // Esc on the strip: the range is to go.
    void RangeCleared();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    bool event(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // The buckets from the first with records to the last, and where they lie.
    qint64 First() const { return FTimeline.Counts().empty() ? 0 : FTimeline.Counts().begin()->first; }
    qint64 BucketsShown() const;
    double BucketWidth() const;

    double XOf(qint64 AMoment) const;

    TZNTimeline FTimeline;
    TZNCodePage FCodePage = TZNCodePage::Windows1251();
    std::optional<qint64> FFocused;
    std::optional<std::pair<qint64, qint64>> FRange;
    std::optional<std::pair<qint64, qint64>> FShownSpan;
    // Where a drag began and where it is now; a press moved less is a click.
    std::optional<int> FPressedAt;
    int FDraggedTo = 0;
};
