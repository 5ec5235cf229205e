#include "Look/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QStyleFactory>

namespace router {

namespace {

// The desktop's icon folders ($XDG_DATA_DIRS/icons and the user's own), added behind whatever the
// platform already searches: the offscreen platform and some desktops search none of them.
void findIconThemes() {
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList found = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                        QStandardPaths::LocateDirectory);
    for (const QString& path : found) {
        if (!paths.contains(path))
            paths.append(path);
    }
    QIcon::setThemeSearchPaths(paths);
    // Without a desktop theme, the one installed with the program supplies the symbols.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
    QIcon::setFallbackThemeName("Adwaita");
}

} // namespace

namespace {

// Colours come from the active group whatever state the widget is in: the window's views show a disabled
// control by drawing it fainter themselves, and an inactive window keeps its look.
QColor role(const QPalette& palette, QPalette::ColorRole r) {
    return palette.color(QPalette::Active, r);
}

} // namespace

void Theme::install(QApplication& app) {
    // Fusion draws the same on every desktop; the window paints its own controls on top of it anyway.
    if (QStyle* fusion = QStyleFactory::create("Fusion"))
        QApplication::setStyle(fusion);
    app.setFont(body());
    findIconThemes();
}

QString Theme::family() {
    return QStringLiteral("Inter");
}

QFont Theme::font(int pixelSize, QFont::Weight weight) {
    QFont f(family());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    // Unhinted outlines keep every advance width independent of the machine's font configuration.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont Theme::body() {
    return font(13);
}
QFont Theme::bodyMedium() {
    return font(13, QFont::Medium);
}
QFont Theme::headline() {
    return font(13, QFont::DemiBold);
}
QFont Theme::callout() {
    return font(12);
}
QFont Theme::caption() {
    return font(10);
}
QFont Theme::captionBold() {
    return font(10, QFont::Bold);
}
QFont Theme::title2() {
    return font(17);
}

QColor Theme::color(const QPalette& palette, Tone tone) {
    switch (tone) {
    case Tone::primary:
        return primary(palette);
    case Tone::secondary:
        return secondaryLabel(palette);
    case Tone::tertiary:
        return tertiaryLabel(palette);
    case Tone::accent:
        return accent(palette);
    case Tone::red:
        return red(palette);
    case Tone::orange:
        return orange(palette);
    case Tone::green:
        return green(palette);
    }
    return primary(palette);
}

bool Theme::isDark(const QPalette& palette) {
    return role(palette, QPalette::Window).lightnessF() < 0.5;
}

bool Theme::showsFocusRing(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

QColor Theme::faded(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor Theme::blend(const QColor& under, const QColor& over) {
    const qreal a = over.alphaF();
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

QColor Theme::accent(const QPalette& palette) {
    return role(palette, QPalette::Highlight);
}

QColor Theme::primary(const QPalette& palette, qreal opacity) {
    return faded(role(palette, QPalette::WindowText), opacity);
}

// The label colours are the text colour faded, as the desktop draws its own secondary texts; the dark
// variants are a little stronger because light text on a dark ground reads thinner.
QColor Theme::secondaryLabel(const QPalette& palette) {
    return primary(palette, isDark(palette) ? 0.55 : 0.5);
}
QColor Theme::tertiaryLabel(const QPalette& palette) {
    return primary(palette, isDark(palette) ? 0.25 : 0.26);
}

QColor Theme::red(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}
QColor Theme::orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(245, 140, 0);
}
QColor Theme::green(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 180, 75);
}

QColor Theme::cardBackground(const QPalette& palette) {
    return role(palette, QPalette::Base);
}
QColor Theme::cardBorder(const QPalette& palette) {
    return primary(palette, isDark(palette) ? 0.16 : 0.14);
}
QColor Theme::windowBackground(const QPalette& palette) {
    return role(palette, QPalette::Window);
}

} // namespace router
