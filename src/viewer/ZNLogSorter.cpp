#include "ZNLogSorter.h"

#include "ZNLogTableModel.h"
#include "ZNSortKeysThread.h"

#include <QStatusBar>
#include <QTimer>

using namespace Qt::StringLiterals;

TZNLogSorter::TZNLogSorter(TZNLogTableModel &AModel, QStatusBar *AStatusBar, QObject *AParent)
    : QObject(AParent), FModel(AModel), FStatusBar(AStatusBar), FProgressTimer(new QTimer(this))
{
    FProgressTimer->setInterval(200);
    connect(FProgressTimer, &QTimer::timeout, this, &TZNLogSorter::ShowProgress);
}

TZNLogSorter::~TZNLogSorter() { Cancel(); }

void TZNLogSorter::Request(int AColumn, Qt::SortOrder AOrder)
{
    Cancel();
    const auto column = TLogColumn(AColumn);
    if (AColumn < 0 || column == BookmarkColumn || column == OriginalRecordColumn ||
        FModel.Store().Count() < AtOnceBelow) {
        emit Ready(AColumn, AOrder);
        return;
    }
    FColumn = AColumn;
    FOrder = AOrder;
    const TZNRecordStore &store = FModel.Store();
    auto *thread = new TZNSortKeysThread(store.Snapshot(), column, store.CodePage(), store.Collation());
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate(this, [this](TZNThread *AThread) { Ended(AThread); });
    FThread = thread;
    ShowProgress();
    FProgressTimer->start();
    thread->start(QThread::LowPriority);
}

void TZNLogSorter::Cancel()
{
    if (!FThread)
        return;
    // Its end notification finds it no longer the one awaited.
    FThread->Terminate();
    FThread = nullptr;
    FProgressTimer->stop();
    if (FStatusBar)
        FStatusBar->clearMessage();
}

void TZNLogSorter::ShowProgress()
{
    if (!FThread || !FStatusBar)
        return;
    const int count = FThread->Snapshot().Count();
    const qint64 percent = count > 0 ? FThread->Done() * 100 / count : 100;
    FStatusBar->showMessage(u"Сортировка: %1%"_s.arg(qMin<qint64>(percent, 100)));
}

void TZNLogSorter::Ended(TZNThread *AThread)
{
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    FProgressTimer->stop();
    if (FStatusBar)
        FStatusBar->clearMessage();
    auto *thread = static_cast<TZNSortKeysThread *>(AThread);
    if (!thread->FailureText().isEmpty())
        return;
    FModel.ApplySortKeys(thread->Snapshot(), thread->Column(), thread->Keys());
    emit Ready(thread->Column(), FOrder);
}
