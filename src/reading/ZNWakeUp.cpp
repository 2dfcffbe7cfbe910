#include "ZNWakeUp.h"

#include <QCoreApplication>

void TZNWakeUpTarget::Post(QEvent::Type AType, qint64 AWParam, qint64 ALParam)
{
    QMutexLocker locker(&FLock);
    if (FReceiver)
        QCoreApplication::postEvent(FReceiver, new TZNWakeUpEvent(AType, AWParam, ALParam));
}

void TZNWakeUpTarget::Detach()
{
    QMutexLocker locker(&FLock);
    FReceiver = nullptr;
}
