// The window's push button, drawn the same on every desktop: a bordered, a prominent (filled with its
// tint), a borderless or a capsule button (white text on a pill of its tint, for labels that sit on a
// drawing, such as a cable's "Disconnect"), in three control sizes, with an optional symbol before its title
// and an optional menu. Clicks do not take keyboard focus from the control the user is working in; Tab does.
#pragma once

#include "Look/Ink.h"

#include <QColor>
#include <QPushButton>

#include <optional>

namespace router {

class Button : public QPushButton {
    Q_OBJECT

public:
    enum class Size { small, regular, large };
    enum class Kind { bordered, prominent, borderless, capsule };

    explicit Button(const QString& title = {}, QWidget* parent = nullptr);

    void setSize(Size size);
    Size size() const { return size_; }
    void setKind(Kind kind);
    Kind kind() const { return kind_; }
    // The symbol shown before the title (or alone), by its name in Symbol.
    void setSymbol(const QString& name);
    QString symbol() const { return symbol_; }
    // The font size the symbol is set at; 0: the title's size.
    void setSymbolPoints(qreal points);
    // The colour of a prominent button's fill, or of a borderless button's symbol and title. None: the
    // accent colour for a prominent button, the text colour for the others.
    void setTint(std::optional<Ink> tint);
    // The tint as the palette resolves it now; invalid without one.
    QColor tint() const;
    // The help text, shown as it is (it may hold a name): the tooltip, and the accessible name of a button
    // without a title.
    void setHelp(const QString& help);

    // What the title and the symbol are drawn in, as the palette resolves it now.
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int controlHeight() const;
    int padding() const;
    qreal symbolSide() const;
    void changed();

    Size size_ = Size::regular;
    Kind kind_ = Kind::bordered;
    QString symbol_;
    qreal symbolPoints_ = 0;
    std::optional<Ink> tint_;
    QString help_;
    bool keyboardFocus_ = false; // focus came from the keyboard: show where it is
};

} // namespace router
