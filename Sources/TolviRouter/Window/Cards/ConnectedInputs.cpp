#include "Cards/ConnectedInputs.h"

#include "Controls/Button.h"
#include "Look/Shapes.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"
#include "RouterModel.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace router {

using audiocore::Uuid;

namespace {

constexpr qreal kDot = 7;
constexpr int kLeading = 6;  // before the dot
constexpr int kTrailing = 4; // after the ✕
constexpr int kVertical = 2;
constexpr int kSpacing = 4;

} // namespace

// One connected input: its colour dot (painted), its name and the ✕, on a faint capsule.
class ConnectedInputs::Chip : public QWidget {
public:
    Chip(RouterModel& model, const Uuid& source, const Uuid& output, QWidget* parent)
        : QWidget(parent)
        , source_(source)
        , name_(new TextLabel({}, Theme::caption()))
        , disconnect_(new Button) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kLeading + int(kDot) + kSpacing, kVertical, kTrailing, kVertical);
        row->setSpacing(kSpacing);
        name_->setElideMode(Qt::ElideRight);
        name_->setWholeTextAsToolTip(true); // a long name can be read there
        row->addWidget(name_, 1, Qt::AlignVCenter);
        disconnect_->setKind(Button::Kind::borderless);
        disconnect_->setSymbol(QStringLiteral("xmark"));
        disconnect_->setSymbolPoints(8);
        disconnect_->setTint(Theme::Tone::secondary);
        disconnect_->setFixedSize(14, 14);
        row->addWidget(disconnect_, 0, Qt::AlignVCenter);
        connect(disconnect_, &QPushButton::clicked, this,
                [&model, source, output] { model.disconnect(source, output); });
    }

    const Uuid& source() const { return source_; }

    // True when the chip's width changed.
    bool set(const QString& name, const QColor& color) {
        const bool renamed = name_->text() != name;
        name_->setText(name);
        if (accessibleName() != name)
            setAccessibleName(name);
        disconnect_->setHelp(QStringLiteral("Disconnect ") + name);
        if (color_ != color) {
            color_ = color;
            update(QRect(0, 0, kLeading + int(kDot) + 1, height()));
        }
        return renamed;
    }

    // The width the chip needs for its whole name.
    int idealWidth() const {
        return kLeading + int(kDot) + kSpacing + name_->sizeHint().width() + kSpacing + disconnect_->width() +
               kTrailing;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(QRectF(rect())), Theme::primary(palette(), 0.07));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(kLeading, (height() - kDot) / 2, kDot, kDot));
    }

private:
    Uuid source_;
    TextLabel* name_;
    Button* disconnect_;
    QColor color_;
};

ConnectedInputs::ConnectedInputs(RouterModel& model, ColorOf colorOf, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , colorOf_(std::move(colorOf))
    , empty_(new TextLabel(QStringLiteral("No inputs yet: drag an input's \u25CF here."), Theme::caption(),
                           Theme::Tone::secondary, this)) {
    empty_->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ConnectedInputs::columns(int width) {
    return std::max(1, (width + kGap) / (kMinColumnWidth + kGap));
}

int ConnectedInputs::chipHeight() const {
    return chips_.empty() ? 0 : chips_.front()->sizeHint().height();
}

int ConnectedInputs::heightForWidth(int width) const {
    if (chips_.empty())
        return empty_->heightForWidth(width);
    const int perRow = columns(width);
    const int rows = (int(chips_.size()) + perRow - 1) / perRow;
    return rows * chipHeight() + (rows - 1) * kGap;
}

QSize ConnectedInputs::sizeHint() const {
    const int width = 290;
    return QSize(width, heightForWidth(width));
}

QSize ConnectedInputs::minimumSizeHint() const {
    return QSize(kMinColumnWidth, chips_.empty() ? empty_->sizeHint().height() : chipHeight());
}

std::vector<QWidget*> ConnectedInputs::chips() const {
    return {chips_.begin(), chips_.end()};
}

void ConnectedInputs::refresh(const audiocore::MixOutputStatus& output) {
    // The connected inputs in the column's order; a cable whose source is gone shows nothing.
    std::vector<const audiocore::MixSourceStatus*> connected;
    for (const auto& source : model_.snapshot().sources)
        if (output.sources.count(source.id))
            connected.push_back(&source);

    const bool same =
        connected.size() == chips_.size() &&
        std::equal(connected.begin(), connected.end(), chips_.begin(),
                   [](const auto* source, const Chip* chip) { return source->id == chip->source(); });
    bool relayout = false;
    if (!same) {
        std::vector<Chip*> next;
        for (const auto* source : connected) {
            const auto kept = std::find_if(chips_.begin(), chips_.end(),
                                           [&](const Chip* chip) { return chip->source() == source->id; });
            if (kept != chips_.end()) {
                next.push_back(*kept);
                chips_.erase(kept);
            } else {
                auto* chip = new Chip(model_, source->id, output.id, this);
                chip->show();
                next.push_back(chip);
            }
        }
        // Later: the chip may be the one whose ✕ is being handled.
        for (Chip* gone : chips_) {
            gone->hide();
            gone->deleteLater();
        }
        chips_ = std::move(next);
        empty_->setVisible(chips_.empty());
        relayout = true;
    }
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const auto& source = *connected[i];
        if (chips_[i]->set(QString::fromStdString(source.name), colorOf_(source.id)))
            relayout = true;
    }
    if (relayout) {
        updateGeometry();
        place();
    }
}

void ConnectedInputs::resizeEvent(QResizeEvent*) {
    place();
}

void ConnectedInputs::place() {
    const int width = this->width();
    if (chips_.empty()) {
        empty_->setGeometry(0, 0, width, empty_->heightForWidth(width));
        return;
    }
    const int perRow = columns(width);
    const int column = (width - (perRow - 1) * kGap) / perRow;
    const int height = chipHeight();
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const int col = int(i) % perRow;
        const int row = int(i) / perRow;
        chips_[i]->setGeometry(col * (column + kGap), row * (height + kGap),
                               std::min(chips_[i]->idealWidth(), column), height);
    }
}

} // namespace router
