/*
 * Post and Detach share one lock, so once Detach has returned, no later Post reaches the receiver.
 */
#include "ZNWakeUp.h"

#include <QCoreApplication>

void TZNWakeUpTarget::Post(QEvent::Type AType, qint64 AWParam, qint64 ALParam)
{
    std::scoped_lock lock(FLock);
    if (FReceiver)
        QCoreApplication::postEvent(FReceiver, new TZNWakeUpEvent(AType, AWParam, ALParam));
}

void TZNWakeUpTarget::Detach()
{
    std::scoped_lock lock(FLock);
    FReceiver = nullptr;
}
