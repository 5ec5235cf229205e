// A symbol on its own, tinted, that takes no clicks: the symbol at the head of a banner or a status row.
#pragma once

#include "Look/Ink.h"

#include <QColor>
#include <QWidget>

namespace router {

class SymbolView : public QWidget {
    Q_OBJECT

public:
    // `points` is the font size the symbol is set at; the view is that symbol's square.
    explicit SymbolView(const QString& name = {}, qreal points = 13, QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const { return name_; }
    void setColor(const Ink& color);
    // The colour as the palette resolves it now.
    QColor color() const { return color_.resolve(palette()); }
    void setPoints(qreal points);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal points_;
    Ink color_;
};

} // namespace router
