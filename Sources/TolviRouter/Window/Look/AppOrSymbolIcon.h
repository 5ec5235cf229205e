// The picture at the head of a card: an app's own icon for an app input whose app the workspace knows,
// otherwise a symbol for the kind of input (or a symbol the caller names) in the accent colour on a
// rounded square of the accent colour at 15 %.
//
// The workspace is asked again on every update, so an app installed or removed later shows right; the
// icon file is read only when the application's location changes.
#pragma once

#include <MixSourceKind.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <string>

namespace router {

class AppOrSymbolIcon : public QWidget {
    Q_OBJECT

public:
    explicit AppOrSymbolIcon(QWidget* parent = nullptr);

    void setSource(audiocore::MixSourceKind kind, const std::optional<std::string>& bundleID);
    // Shows `name` on the tinted square, whatever the workspace knows: an output without app targets.
    void setSymbol(const QString& name);

    // The symbol on show; empty while an app icon is shown.
    QString symbol() const { return appIcon_.isNull() ? symbol_ : QString(); }
    bool showsAppIcon() const { return !appIcon_.isNull(); }

    // The symbol for a kind of input: "mic.fill", "waveform", "app", "desktopcomputer".
    static QString symbolFor(audiocore::MixSourceKind kind);

    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showApp(const std::optional<std::string>& path);

    QString symbol_ = QStringLiteral("app");
    std::optional<std::string> appPath_; // the application whose icon is on show
    QImage appIcon_;
    QPixmap scaledIcon_;
};

} // namespace router
