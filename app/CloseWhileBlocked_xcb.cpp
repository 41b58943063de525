// The close box while a box is open, on X11: the window manager's WM_DELETE_WINDOW is read
// as it arrives, before Qt sees that the window is blocked and drops it.
#include "app/CloseWhileBlocked.h"
#include "ui/EndingDeadline.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

/// Owned by the window (Qt parenting); leaves the application's filters as it goes.
class CloseWhileBlockedFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    CloseWhileBlockedFilter(QWidget& window, xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : QObject(&window), m_window(window), m_protocols(protocols), m_deleteWindow(deleteWindow)
    {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        const bool closeRequest = request->format == 32 && request->type == m_protocols &&
                                  request->data.data32[0] == m_deleteWindow &&
                                  request->window == xcb_window_t(m_window.internalWinId());
        // Without a box, the window hears the request itself (and a wait ends on it).
        if (!closeRequest || QApplication::activeModalWidget() == nullptr)
            return false;
        startEndingDeadline();
        QCoreApplication::exit(0);
        return true;
    }

private:
    QWidget& m_window;
    const xcb_atom_t m_protocols;
    const xcb_atom_t m_deleteWindow;
};

} // namespace

void endOnCloseWhileBlocked(QWidget& window)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return;
    qApp->installNativeEventFilter(new CloseWhileBlockedFilter(window, protocols, deleteWindow));
}
