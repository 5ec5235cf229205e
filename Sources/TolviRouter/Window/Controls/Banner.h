// A notice row: a tinted symbol, a text that wraps onto as many lines as it needs (the banner grows with
// it), and, when there is something to do about it, a small button; all on a rounded band of the
// banner's colour at 10 %.
#pragma once

#include "Look/Ink.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace router {

class Button;
class SymbolView;

class Banner : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    explicit Banner(QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    void setColor(const Ink& color);
    // The colour as the palette resolves it now.
    QColor color() const { return color_.resolve(palette()); }
    void setText(const QString& text);
    QString text() const;
    // None: no button at all. The button is kept when only the action changes, so a press in progress
    // is not lost to an update.
    void setAction(std::optional<Action> action);
    // The button, while there is an action.
    Button* button() const;
    // Drawn without its band and padding: one check in a list of checks, where a band on every row
    // would shout.
    void setPlain(bool plain);
    bool plain() const { return plain_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolView* symbol_;
    QLabel* label_;
    Button* button_ = nullptr;
    std::function<void()> run_;
    Ink color_ = Theme::Tone::orange;
    bool plain_ = false;
};

} // namespace router
