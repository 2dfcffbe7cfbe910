#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;
class TZNLogTableModel;
class TZNMomentRowsThread;
class TZNThread;

// Goes to a time in the plain table: the latest record of a span (a click on
// the strip), or the record nearest to a moment (Ctrl+G). The records are
// found on a worker; the first of them that the table shows, in its current
// order and filter, is focused.
class TZNTimelineGoTo : public QObject
{
    Q_OBJECT
public:
    // AFocus focuses a row of the model and tells whether the table shows it.
    TZNTimelineGoTo(TZNLogTableModel &AModel, std::function<bool(int)> AFocus, QObject *AParent = nullptr);
    ~TZNTimelineGoTo() override;

    void GoToSpan(qint64 AFrom, qint64 ATo);
    void GoToNearest(qint64 AMoment);
    bool IsRunning() const { return !FThread.isNull(); }

    // A time as the user types it: a date and a time, or a time alone, on
    // ADate; Russian or ISO forms (see TZNTimeline::MomentOfText).
    static std::optional<qint64> ReadUserTime(const QString &AText, std::optional<QDate> ADate);
    // Asks for a time in a small box and goes to the record nearest to it;
    // a time alone falls on ADate. Tells what it could not read.
    void AskAndGo(QWidget *AParent, std::optional<QDate> ADate);

signals:
    // The search ended: the row focused, -1 when the table shows none.
    void Done(int ARow);

private:
    void Run(TZNMomentRowsThread *AThread);
    void Found(TZNThread *AThread);

    TZNLogTableModel &FModel;
    std::function<bool(int)> FFocus;
    QPointer<TZNMomentRowsThread> FThread;
};
