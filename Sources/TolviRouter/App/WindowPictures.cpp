/*
 * Finds the program's visible windows in creation order and saves a PNG of each, numbering the
 * files from the given path. visibleWindows() pairs each visible platform window with its visible
 * top-level widgets. save() renders each of those widgets into an image at the window's pixel
 * ratio.
 */
#include "WindowPictures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>
#include <QWindow>

namespace shell::WindowPictures {

QString pathFor(const QString& path, int k) {
    if (k == 1)
        return path;
    QString numbered = path;
    // For example, "shot.png" with k = 2 gives "shot-2.png".
    return numbered.replace(QLatin1String(".png"), QStringLiteral("-%1.png").arg(k));
}

std::vector<QWidget*> visibleWindows() {
    // The platform windows keep the order in which they were made.
    std::vector<QWidget*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() != window || !widget->isVisible())
                continue;
            const Qt::WindowType type = widget->windowType();
            // Popups such as open menus are left out along with tooltips and the desktop.
            if (type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
                windows.push_back(widget);
        }
    }
    return windows;
}

std::vector<QString> save(const QString& path) {
    std::vector<QString> written;
    int k = 0;
    for (QWidget* window : visibleWindows()) {
        // k rises before the checks below, so a skipped window still uses up its number and the
        // later windows keep theirs.
        const QString target = pathFor(path, ++k);
        const qreal ratio = window->devicePixelRatioF();
        // A 400×300 window at ratio 2 gives an 800×600 image, and fractional products are
        // truncated.
        const QSize pixels(static_cast<int>(window->width() * ratio),
                           static_cast<int>(window->height() * ratio));
        if (pixels.isEmpty())
            continue;
        QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull())
            continue;
        image.setDevicePixelRatio(ratio);
        // render() is asked for the children only, without the window background, and a new
        // QImage's pixels are uninitialised, so the image is filled with the background colour
        // first.
        image.fill(window->palette().color(window->backgroundRole()));
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Renamed into place: whoever waits for the picture never reads half of it.
        QSaveFile file(target);
        // When saving fails, commit is not called and the file is left as it was.
        if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit())
            written.push_back(target);
    }
    return written;
}

} // namespace shell::WindowPictures
