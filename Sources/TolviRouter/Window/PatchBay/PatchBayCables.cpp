// The patch bay's cables: the list drawn, their picture kept over the shown part of the bay, and
// painting from it.
#include "PatchBay/PatchBay.h"

#include "Controls/Button.h"
#include "Look/Theme.h"
#include "PatchBay/CableControls.h"
#include "PatchBay/CableShape.h"
#include "RouterModel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace router {

namespace {

// Everything a cable's stroke can cover, with room for the widest stroke and its antialiasing.
QRect cableBounds(const QPainterPath& curve) {
    const qreal margin = PatchBay::kSelectedCableWidth / 2 + 2;
    return curve.controlPointRect().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Cables

QColor PatchBay::color(const audiocore::Uuid& source) const {
    return sourceColor(model_.sourceColors(), source);
}

bool PatchBay::isMuted(const Cable& cable) const {
    return router::isMuted(model_.snapshot(), cable);
}

void PatchBay::updateCables() {
    cables_ = cableList(model_.snapshot(), model_.sourceColors());
    std::vector<DrawnCable> drawn;
    drawn.reserve(cables_.size());
    for (const CableEntry& entry : cables_) {
        const auto from = ports_.find(Port::source(entry.cable.source));
        const auto to = ports_.find(Port::output(entry.cable.output));
        // A cable whose ends have not been laid out yet is not drawn.
        if (from == ports_.end() || to == ports_.end())
            continue;
        drawn.push_back({entry, from->second, to->second, selected_ == entry.cable, {}, {}});
    }
    const auto sameLook = [](const DrawnCable& a, const DrawnCable& b) { return a.sameLook(b); };
    if (std::equal(drawn.begin(), drawn.end(), drawn_.begin(), drawn_.end(), sameLook))
        return;

    // Repaint where a cable appeared, went or changed; the click areas follow only a change of shape.
    const auto sameShape = [](const DrawnCable& a, const DrawnCable& b) { return a.sameShape(b); };
    const bool reshaped = !std::equal(drawn.begin(), drawn.end(), drawn_.begin(), drawn_.end(), sameShape);
    std::unordered_map<Cable, const DrawnCable*> before;
    for (const DrawnCable& cable : drawn_)
        before.emplace(cable.entry.cable, &cable);
    QRegion dirty;
    for (DrawnCable& cable : drawn) {
        const auto it = before.find(cable.entry.cable);
        if (it != before.end() && it->second->sameShape(cable)) {
            cable.path = it->second->path;
            cable.bounds = it->second->bounds;
        } else {
            cable.path = CableShape{cable.from, cable.to}.path();
            cable.bounds = cableBounds(cable.path);
        }
        if (it != before.end()) {
            const DrawnCable* old = it->second;
            before.erase(it);
            if (old->sameLook(cable))
                continue;
            dirty += old->bounds;
        }
        dirty += cable.bounds;
    }
    for (const auto& [cable, old] : before)
        dirty += old->bounds;
    drawn_ = std::move(drawn);
    cableImageStale_ += dirty;
    update(dirty);

    if (reshaped) {
        std::vector<CableControls::Band> bands;
        bands.reserve(drawn_.size());
        for (const DrawnCable& cable : drawn_)
            bands.push_back({cable.entry.cable, CableHitShape{cable.from, cable.to}.path()});
        controls_->setBands(std::move(bands));
    }
    updateDisconnectButton();
}

void PatchBay::paintEvent(QPaintEvent* event) {
    if (drawn_.empty()) {
        cableImage_ = QImage(); // nothing to keep while there are no cables
        cableImageRect_ = QRect();
        return;
    }
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatioF();
    if (!cableImageRect_.contains(area) || cableImage_.devicePixelRatio() != ratio)
        moveCableImage((shownArea() | area) & rect(), ratio);
    renderCables();
    QPainter painter(this);
    painter.drawImage(
        area.topLeft(), cableImage_,
        QRectF(QPointF(area.topLeft() - cableImageRect_.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void PatchBay::moveCableImage(const QRect& to, qreal ratio) {
    // The picture covers what shows of the patch bay, never the whole bay: with hundreds of cards that
    // is far taller than any screen, and its picture would take gigabytes. Scrolled, the rows that
    // still show are moved rather than drawn again: a cable is costly to draw by the row, and a tall
    // bay has hundreds of them passing any part of it.
    const QRect before = cableImageRect_;
    const QSize pixels(int(std::ceil(to.width() * ratio)), int(std::ceil(to.height() * ratio)));
    const qreal shift = (to.top() - before.top()) * ratio;
    const bool keep = cableImage_.size() == pixels && cableImage_.devicePixelRatio() == ratio &&
                      to.left() == before.left() && to.width() == before.width() &&
                      shift == std::floor(shift) && before.intersects(to);
    cableImageRect_ = to;
    if (!keep) {
        cableImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cableImage_.setDevicePixelRatio(ratio);
        cableImageStale_ = to;
        return;
    }
    const int rows = pixels.height() - int(std::abs(shift));
    const qsizetype line = cableImage_.bytesPerLine();
    uchar* bits = cableImage_.bits();
    if (shift > 0)
        std::memmove(bits, bits + qsizetype(shift) * line, std::size_t(rows * line));
    else
        std::memmove(bits + qsizetype(-shift) * line, bits, std::size_t(rows * line));
    cableImageStale_ = (cableImageStale_ & before) | (QRegion(to) - before);
}

QRect PatchBay::shownArea() const {
    // What the scroll area and the window leave of the patch bay, in its own coordinates.
    QRect shown = rect();
    QPoint offset;
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

void PatchBay::renderCables() {
    const QRegion stale = std::exchange(cableImageStale_, QRegion()) & cableImageRect_;
    if (stale.isEmpty())
        return;
    QPainter painter(&cableImage_);
    painter.translate(-cableImageRect_.topLeft());
    painter.setClipRegion(stale);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(stale.boundingRect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // A cable's opacity is laid onto the window's colour before it is drawn: an opaque pen strokes
    // several times faster than a translucent one, which counts with 256 cables. Where cables cross,
    // the faded ones of muted ends are drawn first, so the live ones stay whole on top.
    const QColor ground = Theme::windowBackground(palette());
    // A cable that reaches far beyond the part drawn is stroked only where it passes that part, with
    // room for its widest stroke: in a tall patch bay most cables are thousands of points long.
    const QRect band = stale.boundingRect();
    const qreal room = kSelectedCableWidth + 2;
    const qreal top = band.top() - room, bottom = band.bottom() + 1 + room;
    for (const bool muted : {true, false}) {
        for (const DrawnCable& cable : drawn_) {
            if (cable.entry.muted != muted || !stale.intersects(cable.bounds))
                continue;
            const bool within = cable.bounds.top() >= top && cable.bounds.bottom() + 1 <= bottom;
            const QColor color = Theme::blend(
                ground, Theme::faded(cable.entry.color, muted ? kMutedCableOpacity : kCableOpacity));
            QPen pen(color, cable.selected ? kSelectedCableWidth : kCableWidth, Qt::SolidLine, Qt::RoundCap,
                     Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.strokePath(
                within ? cable.path : CableShape{cable.from, cable.to}.pathBetween(top, bottom), pen);
        }
    }
}

void PatchBay::changeEvent(QEvent* event) {
    // The cables are drawn onto the window's colour, which has just changed.
    if (event->type() == QEvent::PaletteChange) {
        cableImageStale_ = cableImageRect_;
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace router
