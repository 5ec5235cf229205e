/*
 * Registers the cover as an application-wide native event filter for its lifetime. On the xcb
 * platform, it also adds visibility-change events to the watched window's X event mask.
 * nativeEventFilter keeps only VisibilityNotify events for the watched window's id and flips
 * covered_ when the reported state moves into or out of fully obscured. watch() resets the state
 * to not covered, so a new window never inherits the previous one's state.
 */
#include "WindowCover.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#ifdef TOLVI_WITH_XCB
#include <xcb/xcb.h>
#endif

namespace router {

namespace {

#ifdef TOLVI_WITH_XCB
// Asks the X server for the window's visibility events, keeping what Qt selected.
void selectVisibilityEvents(std::uint32_t window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    // ORing into the mask this client already selected keeps Qt's own events coming; replacing the
    // mask would cut them off.
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes); // xcb's replies are malloc'ed
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}
#endif

} // namespace

WindowCover::WindowCover(QObject* parent)
    : QObject(parent) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowCover::~WindowCover() {
    // The application may already be destroyed when the cover goes away.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void WindowCover::watch(QWindow* window) {
    window_ = window;
    id_ = window ? static_cast<std::uint32_t>(window->winId()) : 0;
    if (covered_) {
        covered_ = false;
        emit coveredChanged();
    }
#ifdef TOLVI_WITH_XCB
    if (id_ != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        selectVisibilityEvents(id_);
#endif
}

bool WindowCover::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef TOLVI_WITH_XCB
    if (id_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Clearing the top bit, which marks events sent by another client, lets such events count as
    // well.
    if ((event->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
    if (visibility->window != id_)
        return false;
    const bool covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (covered != covered_) {
        covered_ = covered;
        emit coveredChanged();
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // Qt may want it too
}

} // namespace router
