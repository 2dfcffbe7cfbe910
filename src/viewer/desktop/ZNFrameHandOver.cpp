#include "desktop/ZNFrameHandOver.h"

#include "ZNCodePage.h"

bool TZNFrameHandOver::SendCommand(const QString &ACommand)
{
    TWndInfo info{QString::fromLatin1(ReceiverID), 0};
    if (!FindReceiver(info))
        return false;
    // The receiver reads 8-bit text in the code page the logs are written in.
    return Deliver(info.Wnd, TZNCodePage::Windows1251().FromUnicode(ACommand));
}
