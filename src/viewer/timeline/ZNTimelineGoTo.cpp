/*
 * Turns a moment or a span into a focused row of the table. GoToSpan and GoToNearest build a
 * worker over a snapshot of the model's store. Run ends any earlier worker, keeps the new one in
 * FThread and starts it. Found maps what the worker found onto the store's current rows, focuses
 * the first row the table shows and emits Done. A model reset or destruction ends the running
 * worker.
 */
#include "timeline/ZNTimelineGoTo.h"

#include "plain/ZNLogTableModel.h"
#include "ZNMomentRowsThread.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

TZNTimelineGoTo::TZNTimelineGoTo(TZNLogTableModel &AModel, std::function<bool(int)> AFocus, QObject *AParent)
    : QObject(AParent), FModel(AModel), FFocus(std::move(AFocus))
{
    // Rows found for another log are of no use.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        // FThread is a QPointer, so it is null once the worker object is gone.
        if (FThread)
            FThread->Terminate();
        FThread = nullptr;
    });
}

TZNTimelineGoTo::~TZNTimelineGoTo()
{
    if (FThread)
        FThread->Terminate();
}

void TZNTimelineGoTo::GoToSpan(qint64 AFrom, qint64 ATo)
{
    Run(TZNMomentRowsThread::InSpan(FModel.Store().Snapshot(), AFrom, ATo));
}

void TZNTimelineGoTo::GoToNearest(qint64 AMoment)
{
    Run(TZNMomentRowsThread::Nearest(FModel.Store().Snapshot(), AMoment));
}

void TZNTimelineGoTo::Run(TZNMomentRowsThread *AThread)
{
    if (FThread)
        FThread->Terminate();
    AThread->SetFreeOnTerminate(true);
    // Each ending comes back to Found, which keeps only the worker still held in FThread.
    AThread->SetOnTerminate(this, [this](TZNThread *AEnded) { Found(AEnded); });
    FThread = AThread;
    AThread->start(QThread::LowPriority);
}

void TZNTimelineGoTo::Found(TZNThread *AThread)
{
    // A replaced or terminated worker found rows for an older search or an older log.
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    auto *thread = static_cast<TZNMomentRowsThread *>(AThread);
    // Records that arrived meanwhile moved the found ones down.
    const std::vector<int> rowNow = FModel.Store().CurrentRows(thread->Snapshot());
    for (const int found : thread->Rows()) {
        // An empty mapping means the found row still holds; otherwise found indexes the snapshot
        // and the value is where that record lies now, and negative rows are skipped.
        const int row = rowNow.empty() ? found : rowNow[size_t(found)];
        if (row >= 0 && FFocus(row)) {
            emit Done(row);
            return;
        }
    }
    emit Done(-1);
}

std::optional<qint64> TZNTimelineGoTo::ReadUserTime(const QString &AText, std::optional<QDate> ADate)
{
    const QString text = AText.trimmed();
    if (const std::optional<qint64> moment = TZNTimeline::MomentOfText(text))
        return moment;
    // A time alone: hours and minutes, seconds and their fraction optional.
    static const QRegularExpression timeAlone(u"^\\d{1,2}:\\d{2}(:\\d{2}([.,]\\d+)?)?$"_s);
    // A time alone needs ADate: "9:05" on 5 March 2016 becomes "05.03.2016 9:05".
    if (!ADate || !timeAlone.match(text).hasMatch())
        return std::nullopt;
    return TZNTimeline::MomentOfText(ADate->toString(u"dd.MM.yyyy"_s) + u' ' + text);
}

void TZNTimelineGoTo::AskAndGo(QWidget *AParent, std::optional<QDate> ADate)
{
    bool ok = false;
    const QString text = QInputDialog::getText(AParent, u"Перейти ко времени"_s,
                                               u"Время (ЧЧ:ММ:СС, ДД.ММ.ГГГГ ЧЧ:ММ:СС или ГГГГ-ММ-ДДTЧЧ:ММ:СС):"_s,
                                               QLineEdit::Normal, {}, &ok);
    if (!ok || text.trimmed().isEmpty())
        return;
    if (const std::optional<qint64> moment = ReadUserTime(text, ADate)) {
        GoToNearest(*moment);
        return;
    }
    QMessageBox::warning(AParent, u"Перейти ко времени"_s,
                         u"Не удалось прочитать время «%1». Введите, например, 10:42:00 или 05.03.2016 10:42:00."_s.arg(text));
}
