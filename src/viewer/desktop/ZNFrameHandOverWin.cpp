// The frame hand-over on Windows: the receiver marks its top-level window
// with a window property; the frame reaches it as a synchronous WM_COPYDATA.

#include "desktop/ZNFrameHandOver.h"

#include <windows.h>

namespace {

// Called for each top-level window, topmost first; AInfo points to a
// TWndInfo. Returns FALSE to stop at the first window carrying the mark.
BOOL CALLBACK EnumWindowsProc(HWND AWnd, LPARAM AInfo)
{
    auto *info = reinterpret_cast<TWndInfo *>(AInfo);
    const HANDLE value = GetPropW(AWnd, reinterpret_cast<LPCWSTR>(info->ID.utf16()));
    if (reinterpret_cast<quintptr>(value) != TZNFrameHandOver::ReceiverMark)
        return TRUE;
    info->Wnd = reinterpret_cast<quintptr>(AWnd);
    return FALSE;
}

} // namespace

bool TZNFrameHandOver::FindReceiver(TWndInfo &AInfo)
{
    AInfo.Wnd = 0;
    // EnumWindows reports FALSE also when the callback stopped it; only Wnd tells.
    EnumWindows(EnumWindowsProc, reinterpret_cast<LPARAM>(&AInfo));
    return AInfo.Wnd != 0;
}

bool TZNFrameHandOver::Deliver(quint64 AWnd, const QByteArray &AText)
{
    if (AWnd == 0)
        return false;
    COPYDATASTRUCT data{};
    data.dwData = CopyDataMark;
    data.cbData = DWORD(AText.size()); // no terminating zero
    data.lpData = const_cast<char *>(AText.constData());
    // The receiver reads lpData while SendMessage waits, so AText outlives it;
    // what the receiver answers does not matter.
    SendMessageW(reinterpret_cast<HWND>(quintptr(AWnd)), WM_COPYDATA, WPARAM(CopyDataMark),
                 reinterpret_cast<LPARAM>(&data));
    return true;
}
