// Whether a window is entirely covered by other windows, as the X server says. Qt's xcb platform keeps a
// covered window exposed and tells it nothing, so the X server's VisibilityNotify events are read here:
// the watched window's event mask gains VisibilityChangeMask, and a native event filter keeps the last
// state the server reported for it. Elsewhere (other platforms, the offscreen tests) no event comes and a
// window is never taken for covered.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <cstdint>

class QWindow;

namespace router {

class WindowCover : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit WindowCover(QObject* parent = nullptr);
    ~WindowCover() override;

    // Watches `window` from now on (none: nothing); it starts out as not covered.
    void watch(QWindow* window);
    // True while the server says no pixel of the window shows.
    bool covered() const { return covered_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The window was covered entirely, or shows again in part.
    void coveredChanged();

private:
    QPointer<QWindow> window_;
    std::uint32_t id_ = 0; // the watched native window
    bool covered_ = false;
};

} // namespace router
