// The window of the display cases, made through the message core that the SDL and the virtual
// backend share.
#include "contract/contract_window.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND ShownWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = "linebeat";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "linebeat", "linebeat", WS_POPUP, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, 1);
    return window;
}
