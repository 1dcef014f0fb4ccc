// Xlib where SDL's own falls short: the end of the X server's connection, and a message box drawn
// with the server's built-in "fixed" font. SDL's X11 box asks the server for a font set that a
// desktop without the X core font packages (a stock Debian 12 desktop, Xvfb alone) cannot give;
// its box then fails in the child process that draws it, and its fallback, the zenity program, is
// often not installed either.
#include "platform/backends/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kMinimumWidth = 240;
constexpr int kBoxPollMs = 50;  // how often a box looks at stopRequested

// Xlib hands an I/O error handler nothing but the display, so the callback has to be kept here.
// OnIoError calls it unchecked, so it must not be null once that handler is installed.
void (*g_onDisplayLost)() = nullptr;

SDL_Window* g_watchedWindow = nullptr;           // the show's window, nullptr when none
volatile bool g_watchedWindowGone = false;       // destroyed by another program
XErrorHandler g_previousErrorHandler = nullptr;  // SDL's, which ends the process
bool g_errorHandlerInstalled = false;

// Returns at least one line: "" gives one empty line and "a\n" gives "a" and an empty one, so the
// layout always has room for a row of text. The text must not be null.
std::vector<std::string> LinesOf(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *c;
        }
    }
    lines.push_back(line);
    return lines;
}

// The X window of an SDL window on X11, or 0.
Window XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own before it fills the struct, so it has to be set ahead
    // of the call.
    SDL_VERSION(&info.version);
    // info.info is a union whose x11 member means something only when the subsystem is X11, so
    // that is tested before the member is read.
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

// Errors about the show's window once another program destroyed it, and every error after that,
// are the destruction's aftermath (SDL and the renderer go on using the window until the show has
// ended); any other error goes to the handler that was there before.
int OnXError(Display* display, XErrorEvent* error) {
    const Window watched = XWindowOf(g_watchedWindow);
    const bool aboutWatched = watched != 0 && error->resourceid == watched &&
                              (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (aboutWatched || g_watchedWindowGone) {
        g_watchedWindowGone = true;
        return 0;
    }
    return g_previousErrorHandler != nullptr ? g_previousErrorHandler(display, error) : 0;
}

// The handler holds for the whole process, so a broken connection of the message box ends up here
// just as SDL's does.
int OnIoError(Display*) {
    g_onDisplayLost();
    return 0;  // not reached: the handler ends the process
}

// Xlib ignores the result; returning at all is what lets the program go on after a failed request.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Pixels, from the top left corner of the window. Computed once per box and then shared by the
// window's size, the drawing and the button's hit test, which is what keeps the three in
// agreement.
struct BoxLayout {
    int width;
    int height;
    int lineHeight;
    int buttonX;
    int buttonY;
    int buttonHeight;
};

// With a font of ascent 11 and descent 2 and two lines, the wider 150 pixels: lineHeight is 15,
// width max(182, 240) = 240, buttonHeight 25, buttonX 80, buttonY 16 + 30 + 16 = 62 and height 62
// + 25 + 16 = 103.
BoxLayout LayOut(XFontStruct* font, const std::vector<std::string>& lines) {
    BoxLayout layout{};
    layout.lineHeight = font->ascent + font->descent + 2;
    int textWidth = 0;
    for (const std::string& line : lines) {
        textWidth =
            std::max(textWidth, XTextWidth(font, line.c_str(), static_cast<int>(line.size())));
    }
    layout.width = std::max(textWidth + 2 * kMargin, kMinimumWidth);
    layout.buttonHeight = layout.lineHeight + 10;
    layout.buttonX = (layout.width - kButtonWidth) / 2;
    layout.buttonY = kMargin + static_cast<int>(lines.size()) * layout.lineHeight + kMargin;
    layout.height = layout.buttonY + layout.buttonHeight + kMargin;
    return layout;
}

void Draw(Display* display, Window window, GC gc, XFontStruct* font,
          const std::vector<std::string>& lines, const BoxLayout& layout) {
    XClearWindow(display, window);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // XDrawString takes the baseline, not the top of the text, hence the added ascent: with
        // ascent 11 and lineHeight 15 the first two baselines are at 27 and 42.
        XDrawString(display, window, gc, kMargin,
                    kMargin + static_cast<int>(i) * layout.lineHeight + font->ascent,
                    lines[i].c_str(), static_cast<int>(lines[i].size()));
    }
    XDrawRectangle(display, window, gc, layout.buttonX, layout.buttonY, kButtonWidth,
                   layout.buttonHeight);
    const char* ok = "OK";
    const int okWidth = XTextWidth(font, ok, 2);
    // Centres the label by its baseline: a button 25 high with ascent 11 and descent 2 gives (25 +
    // 11 - 2) / 2 = 17, which leaves 6 pixels free above and below the letters.
    XDrawString(display, window, gc, layout.buttonX + (kButtonWidth - okWidth) / 2,
                layout.buttonY + (layout.buttonHeight + font->ascent - font->descent) / 2, ok, 2);
}

// What the connection holds after a wait of up to kBoxPollMs. Checked before Xlib reads: a read
// of a connection the server has closed ends in Xlib's fatal I/O error.
enum class Connection { kIdle, kReadable, kClosed };

Connection WaitOnConnection(Display* display) {
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, kBoxPollMs) <= 0) {
        return Connection::kIdle;
    }
    char byte;
    if ((connection.revents & POLLIN) != 0 &&
        recv(connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        return Connection::kReadable;
    }
    return Connection::kClosed;
}

// Waits for the box to end: the user closes it, its window is destroyed, the display goes or
// stopRequested says so.
X11BoxEnd RunBox(Display* display, Window window, GC gc, XFontStruct* font,
                 const std::vector<std::string>& lines, const BoxLayout& layout, Atom deleteWindow,
                 bool (*stopRequested)()) {
    for (;;) {
        if (stopRequested != nullptr && stopRequested()) {
            return X11BoxEnd::kInterrupted;
        }
        if (XEventsQueued(display, QueuedAlready) == 0) {
            const Connection connection = WaitOnConnection(display);
            if (connection == Connection::kClosed) {
                return X11BoxEnd::kDisplayLost;
            }
            if (connection == Connection::kIdle ||
                XEventsQueued(display, QueuedAfterReading) == 0) {
                continue;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case MapNotify:
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window) {
                    return X11BoxEnd::kWindowGone;
                }
                break;
            case Expose:
                if (event.xexpose.count == 0) {
                    Draw(display, window, gc, font, lines, layout);
                }
                break;
            case KeyPress: {
                const KeySym key = XLookupKeysym(&event.xkey, 0);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space) {
                    return X11BoxEnd::kClosed;
                }
                break;
            }
            case ButtonRelease:
                if (event.xbutton.x >= layout.buttonX &&
                    event.xbutton.x < layout.buttonX + kButtonWidth &&
                    event.xbutton.y >= layout.buttonY &&
                    event.xbutton.y < layout.buttonY + layout.buttonHeight) {
                    return X11BoxEnd::kClosed;
                }
                break;
            case ClientMessage:
                if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                    return X11BoxEnd::kClosed;
                }
                break;
            default:
                break;
        }
        XFlush(display);  // what the event drew or asked for
    }
}

}  // namespace

void X11WatchDisplayLoss(void (*onLost)()) {
    // Stored before the handler is installed, so that an error right after the installation
    // already finds it.
    g_onDisplayLost = onLost;
    XSetIOErrorHandler(OnIoError);
}

// The X window behind the SDL window is looked up each time: SDL makes a new one when the renderer
// needs another kind of window, and the old one's DestroyNotify comes after that.
void X11WatchWindow(SDL_Window* window) {
    g_watchedWindow = window;
    if (window == nullptr) {
        return;  // the errors of a window destroyed from outside may still come
    }
    g_watchedWindowGone = false;
    if (XWindowOf(window) != 0 && !g_errorHandlerInstalled) {
        g_previousErrorHandler = XSetErrorHandler(OnXError);
        g_errorHandlerInstalled = true;
    }
}

bool X11WatchedWindowGone() {
    return g_watchedWindowGone;
}

void X11NoticeWindowEvent(const SDL_SysWMmsg* message) {
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == DestroyNotify &&
        message->msg.x11.event.xdestroywindow.window == XWindowOf(g_watchedWindow)) {
        g_watchedWindowGone = true;
    }
}

X11BoxEnd X11ShowMessageBox(const char* caption, const char* text, SDL_Window* owner,
                            bool (*stopRequested)()) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return X11BoxEnd::kNotShown;
    }
    // Every X server has "fixed" built in, whatever font packages are installed.
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font == nullptr) {
        XCloseDisplay(display);
        return X11BoxEnd::kNotShown;
    }
    // A failed request of the box (say, focus refused) must not end the program through Xlib's
    // default error handler.
    XErrorHandler previousHandler = XSetErrorHandler(IgnoreErrors);
    const std::vector<std::string> lines = LinesOf(text);
    const BoxLayout layout = LayOut(font, lines);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int x = std::max((DisplayWidth(display, screen) - layout.width) / 2, 0);
    const int y = std::max((DisplayHeight(display, screen) - layout.height) / 2, 0);
    const Window window =
        XCreateSimpleWindow(display, root, x, y, static_cast<unsigned>(layout.width),
                            static_cast<unsigned>(layout.height), 1, BlackPixel(display, screen),
                            WhitePixel(display, screen));
    XStoreName(display, window, caption);
    char resName[] = "linebeat-message";
    char resClass[] = "linebeat";
    XClassHint classHint = {resName, resClass};
    XSetClassHint(display, window, &classHint);
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints != nullptr) {
        sizeHints->flags = PPosition | PMinSize | PMaxSize;
        sizeHints->x = x;
        sizeHints->y = y;
        sizeHints->min_width = sizeHints->max_width = layout.width;
        sizeHints->min_height = sizeHints->max_height = layout.height;
        XSetWMNormalHints(display, window, sizeHints);
        XFree(sizeHints);
    }
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
    Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
    const Window ownerWindow = XWindowOf(owner);
    if (ownerWindow != 0) {
        XSetTransientForHint(display, window, ownerWindow);
    }
    XGCValues values;
    values.foreground = BlackPixel(display, screen);
    values.background = WhitePixel(display, screen);
    values.font = font->fid;
    GC gc = XCreateGC(display, window, GCForeground | GCBackground | GCFont, &values);
    XSelectInput(display, window,
                 ExposureMask | KeyPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapRaised(display, window);
    XFlush(display);

    const X11BoxEnd end =
        RunBox(display, window, gc, font, lines, layout, deleteWindow, stopRequested);
    if (end == X11BoxEnd::kDisplayLost) {
        // Nothing may be sent over a closed connection; the process ends soon.
        XSetErrorHandler(previousHandler);
        return end;
    }

    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XFreeFont(display, font);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return end;
}
