/*
 * Shows either an application's own icon, decoded from its file and scaled to the widget, or a
 * symbol on a faded accent square. setSource picks the symbol for the kind and, for an app with a
 * bundle identifier, finds the application's path. setSymbol shows just the symbol by clearing any
 * app path. showApp keeps the decoded image for the current path, and paintEvent keeps a pixmap
 * scaled to the current pixel size. symbol_ is kept while an app icon covers it, so it shows again
 * once the path is cleared.
 */
#include "Look/AppOrSymbolIcon.h"

#include "Look/Shapes.h"
#include "Look/Symbol.h"
#include "Look/Theme.h"

#include <AppKit/NSWorkspace.h>

#include <QIcon>
#include <QPainter>

namespace router {

namespace {

// The freedesktop counterpart of the system's generic application icon, for an app without one.
QImage genericAppIcon() {
    const QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // A theme without this icon gives a null image, so the symbol is drawn instead.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(128, 128)).toImage();
}

} // namespace

AppOrSymbolIcon::AppOrSymbolIcon(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString AppOrSymbolIcon::symbolFor(audiocore::MixSourceKind kind) {
    switch (kind) {
    case audiocore::MixSourceKind::device:
        return QStringLiteral("mic.fill");
    case audiocore::MixSourceKind::tone:
        return QStringLiteral("waveform");
    case audiocore::MixSourceKind::app:
        return QStringLiteral("app");
    case audiocore::MixSourceKind::system:
        return QStringLiteral("desktopcomputer");
    }
    // Reached only for a value outside the listed kinds.
    return QStringLiteral("app");
}

void AppOrSymbolIcon::setSource(audiocore::MixSourceKind kind, const std::optional<std::string>& bundleID) {
    std::optional<std::string> path;
    // Only app sources with a bundle identifier are looked up; any other source leaves the path
    // empty, which drops a shown app icon.
    if (kind == audiocore::MixSourceKind::app && bundleID)
        path = NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(*bundleID);
    const QString symbol = symbolFor(kind);
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
    showApp(path);
}

void AppOrSymbolIcon::setSymbol(const QString& name) {
    if (symbol_ != name) {
        symbol_ = name;
        update();
    }
    showApp(std::nullopt);
}

void AppOrSymbolIcon::showApp(const std::optional<std::string>& path) {
    // A repeated path keeps both caches, so setting the same source again does not reload or
    // rescale the icon.
    if (path == appPath_)
        return;
    appPath_ = path;
    appIcon_ = QImage();
    // Both caches are cleared before loading, so a pixmap scaled from the previous app is never
    // drawn.
    scaledIcon_ = QPixmap();
    if (path) {
        const NSImage image = NSWorkspace::sharedWorkspace().iconForFile(*path);
        if (!image.data.empty())
            appIcon_ = QImage::fromData(image.data.data(), int(image.data.size()));
        // Empty or undecodable icon data falls back to the generic icon; if that is null too, the
        // symbol is drawn.
        if (appIcon_.isNull())
            appIcon_ = genericAppIcon();
    }
    update();
}

void AppOrSymbolIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    if (!appIcon_.isNull()) {
        // Scaled once per size: icon files are often far larger than the 26 points they are shown at.
        const QSize pixels = (bounds.size() * devicePixelRatioF()).toSize();
        // Rescaled only when the pixel size changes, through a resize or a new device pixel ratio.
        if (scaledIcon_.size() != pixels) {
            scaledIcon_ =
                QPixmap::fromImage(appIcon_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            scaledIcon_.setDevicePixelRatio(devicePixelRatioF());
        }
        painter.drawPixmap(bounds.topLeft(), scaledIcon_);
        return;
    }
    // Drawn for a 26-point frame and scaled with it, so a smaller frame shows the same picture.
    const qreal scale = std::min(bounds.width(), bounds.height()) / 26.0;
    const QRectF square(bounds.center() - QPointF(13, 13) * scale, QSizeF(26, 26) * scale);
    const QColor accent = Theme::accent(palette());
    painter.fillPath(continuousRoundedRect(square, 6 * scale), Theme::faded(accent, 0.15));
    const qreal side = Symbol::side(14) * scale;
    Symbol::paint(painter, QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), symbol_,
                  accent);
}

} // namespace router
