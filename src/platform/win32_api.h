// Our declarations of the Win32 user-interface, kernel and multimedia-timer calls that the show
// uses, with their documented values. Names, types and signatures match the platform's, so the
// shell compiles unchanged against the real headers; each backend defines the functions.
#pragma once

#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// LONG and DWORD are built on fixed 32-bit types because plain long has 64 bits on 64-bit Linux;
// the wrapping arithmetic on DWORD relies on that width.
typedef int BOOL;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint16_t WORD;
typedef std::uint16_t ATOM;
typedef std::int32_t HRESULT;
// Message parameters are as wide as a pointer, so a handle or an address fits in one without
// truncation.
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::uintptr_t UINT_PTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;

// These structs are only declared, so each handle is a distinct pointer type: passing an HINSTANCE
// where an HWND is expected fails to compile.
struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HBRUSH__;
struct HMENU__;
struct HGDIOBJ__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HICON__* HICON;
// Shares HICON's struct, so the compiler accepts either one for the other.
typedef HICON__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;
typedef HGDIOBJ__* HGDIOBJ;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
    LONG x;
    LONG y;
};

// One queue entry: GetMessageA fills it and DispatchMessageA hands its first four fields to the
// window procedure. For WM_QUIT, wParam carries the exit code.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;

// Resources, stock objects and metrics.
#define MAKEINTRESOURCEA(i) \
    (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
// A number in a pointer's clothing, not a string: it must never be dereferenced.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
constexpr int BLACK_BRUSH = 4;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
// A key pressed with Alt held, and F10 even alone, arrives as this message instead of WM_KEYDOWN.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;

// Keys and system commands.
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_F10 = 0x79;
// The player's keys: letters and digits are their own upper-case ASCII codes ('N', 'P').
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_RIGHT = 0x27;
// The keypad and main-row signs have different codes, so a handler that wants both must test both.
constexpr WPARAM VK_ADD = 0x6B;        // + on the keypad
constexpr WPARAM VK_SUBTRACT = 0x6D;   // - on the keypad
constexpr WPARAM VK_OEM_PLUS = 0xBB;   // the =/+ key
constexpr WPARAM VK_OEM_MINUS = 0xBD;  // the -/_ key
// Win32 uses the low four bits of WM_SYSCOMMAND's wParam itself, so mask before comparing: 0xF063
// & 0xFFF0 gives 0xF060.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_SCREENSAVE = 0xF140;

// Message boxes.
constexpr UINT MB_OK = 0x00000000u;

// User interface.
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName);
HGDIOBJ WINAPI GetStockObject(int object);
int WINAPI GetSystemMetrics(int index);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetForegroundWindow();
// WM_DESTROY reaches the window procedure before this returns, so the procedure is re-entered when
// it makes the call itself.
BOOL WINAPI DestroyWindow(HWND window);
// Returns 0 on failure. With a null timerProc the ticks arrive as WM_TIMER messages.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
BOOL WINAPI SetCursorPos(int x, int y);
// Returns 0 on WM_QUIT, which ends a message loop.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Only queues the message and returns before it is handled, unlike SendMessageToWindow.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Kernel and multimedia timer.
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the elapsed time:
// from 0xFFFFFFFB to 5 is 10 ms.
DWORD WINAPI timeGetTime();
