// Platforms without a known way to reach the receiver: nothing is ever found.

#include "desktop/ZNFrameHandOver.h"

bool TZNFrameHandOver::FindReceiver(TWndInfo &AInfo)
{
    AInfo.Wnd = 0;
    return false;
}

bool TZNFrameHandOver::Deliver(quint64, const QByteArray &)
{
    return false;
}
