// The window's single-line text field: a rounded box of the card colour with a hairline, ringed in the
// accent colour while it has focus, drawn the same on every desktop and in light and dark.
#pragma once

#include <QLineEdit>

namespace router {

class TextField : public QLineEdit {
    Q_OBJECT

public:
    explicit TextField(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The style's own panel is filled with the field's base colour, which is kept clear so that only the
    // rounded box shows.
    void clearOwnPanel();
};

} // namespace router
