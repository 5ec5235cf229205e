/*
 * Lays out a symbol, a word-wrapped plain-text label and an optional small button in one row, and
 * paints a rounded band behind them unless the banner is plain. The colour is kept as an Ink and
 * resolved against the palette when painting, so the symbol and the band follow it together.
 * setAction() creates the button on first use, retitles it on later calls, and removes it when
 * given no action.
 */
#include "Controls/Banner.h"

#include "Controls/Button.h"
#include "Look/Shapes.h"
#include "Look/SymbolView.h"
#include "Look/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace router {

Banner::Banner(QWidget* parent)
    : QWidget(parent)
    , symbol_(new SymbolView({}, 13, this))
    , label_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    label_->setWordWrap(true);
    label_->setFont(Theme::callout());
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The symbol sits centred on the first line of the text, however many lines follow.
    const int lineHeight = int(std::ceil(QFontMetricsF(label_->font()).height()));
    // Example: with a 17 px text line and a 15 px symbol hint, the box is max(17, 15) = 17 px tall
    // and, pinned to the top, spans the first line of text.
    symbol_->setFixedSize(symbol_->sizeHint().width(), std::max(lineHeight, symbol_->sizeHint().height()));
    row->addWidget(symbol_, 0, Qt::AlignTop);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label_, 1);
    // The default orange reaches the symbol before any setColor() call.
    symbol_->setColor(color_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Banner::setSymbol(const QString& name) {
    symbol_->setName(name);
}

void Banner::setColor(const Ink& color) {
    // An unchanged colour skips the repaint.
    if (color_ == color)
        return;
    color_ = color;
    symbol_->setColor(color);
    update();
}

void Banner::setText(const QString& text) {
    if (label_->text() != text)
        label_->setText(text);
}

QString Banner::text() const {
    return label_->text();
}

Button* Banner::button() const {
    return button_;
}

void Banner::setAction(std::optional<Action> action) {
    if (!action) {
        run_ = nullptr;
        if (button_) {
            // deleteLater() frees the button after the current event is done, which matters when
            // this call comes from its own click; hide() removes it from view at once.
            button_->deleteLater();
            button_->hide();
            button_ = nullptr;
        }
        return;
    }
    // The action is replaced even when the button is kept, so the existing button runs the new
    // action.
    run_ = std::move(action->run);
    if (!button_) {
        button_ = new Button(action->title, this);
        button_->setSize(Button::Size::small);
        connect(button_, &QPushButton::clicked, this, [this] {
            // An Action with an empty run leaves the button doing nothing when pressed.
            if (run_)
                run_();
        });
        // The constructor installed a QHBoxLayout, so the cast holds; the button is appended after
        // the label, at the row's end.
        static_cast<QHBoxLayout*>(layout())->addWidget(button_, 0, Qt::AlignTop);
        button_->show();
    } else {
        button_->setText(action->title);
    }
}

void Banner::setPlain(bool plain) {
    if (plain_ == plain)
        return;
    plain_ = plain;
    const int padding = plain ? 0 : 10;
    // A plain banner drops both the band and its 10 px padding; leaving plain mode restores them.
    layout()->setContentsMargins(padding, padding, padding, padding);
    update();
}

void Banner::paintEvent(QPaintEvent*) {
    if (plain_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The band uses the banner's colour at 10 % opacity and corners of radius 8.
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), Theme::faded(color(), 0.1));
}

} // namespace router
