#include "Controls/VolumeSlider.h"

#include "Controls/Button.h"
#include "Look/PercentText.h"
#include "Look/Shapes.h"
#include "Look/TabularLabel.h"
#include "Look/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace router {

namespace {

// The small slider of the window: a thin track filled in the accent colour up to a round knob. A press
// anywhere on it moves the knob there and drags it; a press on the knob drags it from where it was held.
// It ignores the scroll wheel, so that scrolling past a card never changes a gain.
class SmallSlider : public QSlider {
public:
    static constexpr qreal kKnob = 14;
    static constexpr qreal kTrack = 4;

    explicit SmallSlider(QWidget* parent)
        : QSlider(Qt::Horizontal, parent) {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override { return QSize(120, int(kKnob) + 2); }
    QSize minimumSizeHint() const override { return QSize(40, int(kKnob) + 2); }

    QRectF knobRect() const {
        const qreal span = width() - kKnob;
        const qreal at =
            maximum() > minimum() ? qreal(sliderPosition() - minimum()) / (maximum() - minimum()) : 0;
        return QRectF(span * at, (height() - kKnob) / 2, kKnob, kKnob);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& p = palette();
        const bool dark = Theme::isDark(p);
        if (!isEnabled())
            painter.setOpacity(0.35);
        const QRectF knob = knobRect();
        const QRectF track(kKnob / 2 - kTrack / 2, (height() - kTrack) / 2, width() - kKnob + kTrack, kTrack);
        painter.fillPath(capsule(track), Theme::primary(p, dark ? 0.18 : 0.12));
        const QRectF filled(track.left(), track.top(), knob.center().x() - track.left(), kTrack);
        painter.fillPath(capsule(filled), Theme::accent(p));

        const QRectF body = knob.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, dark ? 70 : 28)); // a soft shadow just below the knob
        painter.drawEllipse(body.translated(0, 0.75).adjusted(-0.25, -0.25, 0.25, 0.25));
        QColor face = dark ? QColor(220, 220, 220) : QColor(255, 255, 255);
        if (isSliderDown())
            face = face.darker(dark ? 112 : 106);
        painter.setBrush(face);
        painter.setPen(QPen(QColor(0, 0, 0, dark ? 60 : 40), 0.5));
        painter.drawEllipse(body);
        if (hasFocus() && keyboardFocus_) {
            // A ring that shows all round the knob, also where the filled track of the same colour runs
            // into it: a halo over the knob's edge, and a line of the accent colour on its face.
            const QColor accent = Theme::accent(p);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::faded(accent, 0.5), 3.5));
            painter.drawEllipse(knob.adjusted(-1, -1, 1, 1));
            painter.setPen(QPen(accent, 1.5));
            painter.drawEllipse(knob.adjusted(1.25, 1.25, -1.25, -1.25));
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        const QRectF knob = knobRect();
        grab_ = knob.contains(event->position()) ? event->position().x() - knob.center().x() : 0;
        setSliderDown(true);
        moveTo(event->position().x());
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!isSliderDown()) {
            event->ignore();
            return;
        }
        moveTo(event->position().x());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !isSliderDown()) {
            event->ignore();
            return;
        }
        moveTo(event->position().x());
        setSliderDown(false);
        event->accept();
    }

    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void focusInEvent(QFocusEvent* event) override {
        keyboardFocus_ = Theme::showsFocusRing(event->reason());
        QSlider::focusInEvent(event);
    }

private:
    void moveTo(qreal x) {
        const qreal span = width() - kKnob;
        const qreal at = span > 0 ? std::clamp((x - grab_ - kKnob / 2) / span, 0.0, 1.0) : 0;
        setSliderPosition(minimum() + int(std::lround(at * (maximum() - minimum()))));
        update();
    }

    qreal grab_ = 0; // where on the knob it was taken, so that it does not jump under the pointer
    bool keyboardFocus_ = false;
};

} // namespace

VolumeSlider::VolumeSlider(QWidget* parent)
    : QWidget(parent)
    , slider_(new SmallSlider(this))
    , label_(new TabularLabel(this))
    , reset_(new Button({}, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(reset_, 0, Qt::AlignVCenter);

    slider_->setRange(int(kMinDb * kStepsPerDb), int(kMaxDb * kStepsPerDb));
    slider_->setSingleStep(kStepsPerDb);
    slider_->setPageStep(6 * kStepsPerDb);
    slider_->setAccessibleName(QStringLiteral("Volume"));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!applying_)
            choose(double(value) / kStepsPerDb);
    });

    label_->setFont(Theme::caption());
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setFixedWidth(36);
    label_->setToolTip(QStringLiteral("Double-click to reset to 100%"));
    label_->setAccessibleDescription(label_->toolTip());
    connect(label_, &TabularLabel::doubleClicked, this, [this] { choose(0); });

    reset_->setKind(Button::Kind::borderless);
    reset_->setSymbol(QStringLiteral("arrow.counterclockwise"));
    reset_->setSymbolPoints(Theme::caption().pixelSize());
    reset_->setHelp(QStringLiteral("Reset to 100%"));
    connect(reset_, &QPushButton::clicked, this, [this] { choose(0); });

    reset_->setTint(Theme::Tone::secondary);
    display(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VolumeSlider::setDb(double db) {
    // The user's hand wins over the snapshots until it lets go.
    if (slider_->isSliderDown())
        return;
    display(db);
}

void VolumeSlider::display(double db) {
    db_ = db;
    const int value = std::isfinite(db) ? int(std::lround(std::clamp(db, kMinDb, kMaxDb) * kStepsPerDb))
                                        : slider_->minimum();
    // While held, the knob is where the hand put it already.
    if (!slider_->isSliderDown() && slider_->value() != value) {
        applying_ = true;
        slider_->setValue(value);
        applying_ = false;
    }
    label_->setText(percentText(db));
    reset_->setEnabled(!(std::abs(db) < 0.05));
}

void VolumeSlider::choose(double db) {
    display(db);
    emit gainSet(db);
}

} // namespace router
