/*
 * Draws the timeline's per-bucket record counts as stacked columns and turns mouse and key input
 * into signals. Three helpers give the geometry: First is the earliest bucket with records,
 * BucketsShown the count from it to the last, and BucketWidth the strip's width divided among
 * them. XOf and BucketAt use these to convert between moments and pixels. Each setter stores its
 * value and calls update. paintEvent then draws the columns, the range shading, a drag in
 * progress, the shown-span bar and the focus line in that order, so later ones lie over earlier
 * ones. A press, its moves and the release together make either a click or a drag.
 */
#include "timeline/ZNTimelineStrip.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor ExceptionColour(0xD9, 0x5B, 0x2B);
const QColor OtherColour(0x9A, 0xA5, 0xB1);
const QColor FocusColour(0x1F, 0x5F, 0xBF);
const QColor RangeColour(0x1F, 0x5F, 0xBF, 0x40);
// A press moved at least this far is a drag.
constexpr int DragDistance = 4;

// For buckets of a day or longer only the first ten characters of the text are kept.
QString MomentText(qint64 AMoment, qint64 ABucket)
{
    const QString text = TZNTimeline::RussianText(AMoment);
    return ABucket >= TZNTimeline::Day ? text.left(10) : text;
}

} // namespace

TZNTimelineStrip::TZNTimelineStrip(QWidget *AParent) : QWidget(AParent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(60);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

void TZNTimelineStrip::SetRange(std::optional<std::pair<qint64, qint64>> ARange)
{
    // An equal value skips the repaint.
    if (FRange == ARange)
        return;
    FRange = ARange;
    update();
}

void TZNTimelineStrip::SetShownSpan(std::optional<std::pair<qint64, qint64>> ASpan)
{
    if (FShownSpan == ASpan)
        return;
    FShownSpan = ASpan;
    update();
}

double TZNTimelineStrip::XOf(qint64 AMoment) const
{
    // Pixels from the first bucket's start; e.g. First 1000, bucket 60, bucket width 5: moment
    // 1120 lies at 120 / 60 * 5 = 10.
    return double(AMoment - First()) / double(FTimeline.Bucket()) * BucketWidth();
}

void TZNTimelineStrip::SetTimeline(const TZNTimeline &ATimeline)
{
    FTimeline = ATimeline;
    update();
}

void TZNTimelineStrip::SetFocusedMoment(std::optional<qint64> AMoment)
{
    if (FFocused == AMoment)
        return;
    FFocused = AMoment;
    update();
}

qint64 TZNTimelineStrip::BucketsShown() const
{
    if (FTimeline.Counts().empty())
        return 0;
    // Buckets without records in between still count: first 0, last 180, bucket 60 gives 180 / 60
    // + 1 = 4.
    return (FTimeline.Counts().rbegin()->first - First()) / FTimeline.Bucket() + 1;
}

double TZNTimelineStrip::BucketWidth() const
{
    const qint64 shown = BucketsShown();
    // Zero when there are no buckets; BucketAt and paintEvent treat zero as nothing to hit or
    // draw.
    return shown == 0 ? 0 : double(width()) / double(shown);
}

std::optional<qint64> TZNTimelineStrip::BucketAt(int AX) const
{
    const double bucketWidth = BucketWidth();
    if (bucketWidth <= 0 || AX < 0 || AX >= width())
        return std::nullopt;
    // The clamp keeps floating-point rounding at the right edge from reaching a bucket past the
    // last; e.g. width 400 over 3 buckets, x 399 gives 2.99, index 2.
    const qint64 index = qMin<qint64>(qint64(AX / bucketWidth), BucketsShown() - 1);
    return First() + index * FTimeline.Bucket();
}

QString TZNTimelineStrip::Describe(qint64 ABucketStart) const
{
    const qint64 bucket = FTimeline.Bucket();
    const auto found = FTimeline.Counts().find(ABucketStart);
    // A bucket with no entry in Counts is described with zero counts.
    const TZNTimeline::TCounts counts = found == FTimeline.Counts().end() ? TZNTimeline::TCounts{} : found->second;
    const QLocale russian(QLocale::Russian);
    QString text = u"%1 – %2\nЗаписей: %3\nС исключением: %4"_s.arg(MomentText(ABucketStart, bucket),
                                                                       MomentText(ABucketStart + bucket, bucket),
                                                                       russian.toString(counts.Records),
                                                                       russian.toString(counts.Exceptions));
    for (const auto &[name, count] : FTimeline.TopClasses(counts, 3))
        text += u"\n  %1: %2"_s.arg(FCodePage.ToUnicode(name), russian.toString(count));
    if (FTimeline.Unreadable() > 0)
        text += u"\nБез читаемых даты и времени (в шкале нет): %1"_s.arg(russian.toString(FTimeline.Unreadable()));
    return text;
}

void TZNTimelineStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const double bucketWidth = BucketWidth();
    if (bucketWidth <= 0)
        return;
    // Starting at 1 keeps the divisions below from being by zero.
    qint64 most = 1;
    for (const auto &[start, counts] : FTimeline.Counts())
        most = qMax(most, counts.Records);
    const int room = height() - 2;
    for (const auto &[start, counts] : FTimeline.Counts()) {
        // Integer division first, so each column starts on a whole bucket index.
        const double x = double((start - First()) / FTimeline.Bucket()) * bucketWidth;
        // Columns are separated by a one-pixel gap only when they are at least 4 pixels wide.
        const double columnWidth = qMax(1.0, bucketWidth - (bucketWidth >= 4 ? 1 : 0));
        // A bucket with any record shows at least a pixel.
        const double all = qMax(1.0, double(counts.Records) * room / double(most));
        const double warm = counts.Exceptions == 0 ? 0 : qMax(1.0, double(counts.Exceptions) * room / double(most));
        painter.fillRect(QRectF(x, height() - all, columnWidth, all - warm), OtherColour);
        painter.fillRect(QRectF(x, height() - warm, columnWidth, warm), ExceptionColour);
    }
    if (FRange) {
        const double from = qMax(0.0, XOf(FRange->first));
        const double to = qMin(double(width()), XOf(FRange->second));
        if (to > from)
            painter.fillRect(QRectF(from, 0, to - from, height()), RangeColour);
    }
    // A drag in progress is shaded only once it reaches DragDistance, the same threshold the
    // release uses.
    if (FPressedAt && qAbs(FDraggedTo - *FPressedAt) >= DragDistance) {
        const int from = qMin(*FPressedAt, FDraggedTo);
        painter.fillRect(QRect(from, 0, qAbs(FDraggedTo - *FPressedAt), height()), RangeColour);
    }
    if (FShownSpan) {
        // At least as wide as the bucket holding the records.
        const double from = qMax(0.0, XOf(FShownSpan->first - FShownSpan->first % FTimeline.Bucket()));
        const double to = qMin(double(width()), qMax(XOf(FShownSpan->second), from + bucketWidth));
        painter.fillRect(QRectF(from, 0, qMax(2.0, to - from), 3), FocusColour);
    }
    if (FFocused && BucketsShown() > 0) {
        const double x = XOf(*FFocused);
        // A focused moment outside the strip draws no line.
        if (x >= 0 && x <= width()) {
            painter.setPen(QPen(FocusColour, 2));
            painter.drawLine(QPointF(x, 0), QPointF(x, height()));
        }
    }
}

bool TZNTimelineStrip::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        if (const std::optional<qint64> bucket = BucketAt(help->pos().x()))
            QToolTip::showText(help->globalPos(), Describe(*bucket), this);
        else
            QToolTip::hideText();
        // Returning true keeps the default tooltip handling from running; outside any bucket the
        // tooltip is hidden.
        return true;
    }
    return QWidget::event(AEvent);
}

void TZNTimelineStrip::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        // Clamped so that a press at the very edge still falls inside a bucket.
        FPressedAt = qBound(0, AEvent->position().toPoint().x(), width() - 1);
        FDraggedTo = *FPressedAt;
    }
    QWidget::mousePressEvent(AEvent);
}

void TZNTimelineStrip::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (FPressedAt) {
        FDraggedTo = qBound(0, AEvent->position().toPoint().x(), width() - 1);
        update();
    }
    QWidget::mouseMoveEvent(AEvent);
}

void TZNTimelineStrip::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && FPressedAt) {
        // Clears the press, so moves after the release no longer draw a drag.
        const int pressed = *std::exchange(FPressedAt, std::nullopt);
        const int released = qBound(0, AEvent->position().toPoint().x(), width() - 1);
        const std::optional<qint64> first = BucketAt(qMin(pressed, released));
        const std::optional<qint64> last = BucketAt(qMax(pressed, released));
        update();
        // e.g. a press at 10 and a release at 12 is a click on the bucket at 10; a release at 30
        // selects from the bucket at 10 to the end of the one at 30.
        if (qAbs(released - pressed) >= DragDistance) {
            if (first && last)
                emit RangeSelected(*first, *last + FTimeline.Bucket());
        } else if (first) {
            emit BucketClicked(*first, *first + FTimeline.Bucket());
        }
    }
    QWidget::mouseReleaseEvent(AEvent);
}

void TZNTimelineStrip::keyPressEvent(QKeyEvent *AEvent)
{
    // Without a range, Esc goes on to the base class.
    if (AEvent->key() == Qt::Key_Escape && FRange) {
        emit RangeCleared();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TZNTimelineStrip::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Emitted after the base handler, so width() already gives the new size to listeners.
    emit WidthChanged();
}
