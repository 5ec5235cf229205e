#include "PatchBay/PatchBay.h"

#include "Cards/OutputCard.h"
#include "Cards/SourceCard.h"
#include "Controls/Button.h"
#include "Look/Theme.h"
#include "PatchBay/CableControls.h"
#include "PatchBay/CableShape.h"
#include "PatchBay/CardColumn.h"
#include "PatchBay/DragLayer.h"
#include "PatchBay/Grip.h"
#include "PatchBay/PortDot.h"
#include "PatchBay/ReorderDrop.h"
#include "RouterModel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace router {

namespace {

constexpr const char* kNoInputs =
    "No inputs yet. Add a microphone, an app such as Spotify, or everything your Mac plays.";
constexpr const char* kNoOutputs =
    "No outputs yet. Send into an app, play on your headphones, or add a recorder.";

// Everything a cable's stroke can cover, with room for the widest stroke and its antialiasing.
QRect cableBounds(const QPainterPath& curve) {
    const qreal margin = PatchBay::kSelectedCableWidth / 2 + 2;
    return curve.controlPointRect().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

bool holds(const QRectF& frame, QPointF at) {
    // Half-open, so that two frames that touch never both hold a point on their common edge.
    return at.x() >= frame.left() && at.x() < frame.right() && at.y() >= frame.top() &&
           at.y() < frame.bottom();
}

} // namespace

PatchBay::PatchBay(RouterModel& model, const DesktopServices& desktop, QWidget* overlayHost, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , desktop_(desktop)
    , inputs_(new CardColumn(kNoInputs, this))
    , outputs_(new CardColumn(kNoOutputs, this))
    , controls_(new CableControls(this))
    , disconnect_(new Button("Disconnect", this))
    , dragLayer_(new DragLayer(overlayHost ? overlayHost : this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(inputs_, &CardColumn::arranged, this, &PatchBay::collectLayout);
    connect(outputs_, &CardColumn::arranged, this, &PatchBay::collectLayout);
    connect(controls_, &CableControls::cableClicked, this, &PatchBay::toggleSelection);

    disconnect_->setKind(Button::Kind::capsule);
    disconnect_->setFont(Theme::captionBold());
    disconnect_->setSymbol("xmark.circle.fill");
    disconnect_->hide();
    connect(disconnect_, &QPushButton::clicked, this, &PatchBay::disconnectSelected);
}

PatchBay::~PatchBay() = default;

// ---------------------------------------------------------------------------------------------------
// Bringing the views up to date

void PatchBay::refresh() {
    const auto& snapshot = model_.snapshot();
    reconcile(
        sources_, inputs_, snapshot.sources, [this](const audiocore::Uuid& id) { return makeSource(id); },
        [this](Entry<SourceCard>& entry, const audiocore::MixSourceStatus& source) {
            const QColor cableColor = color(source.id);
            entry.card->refresh(source, cableColor);
            entry.dot->setColor(cableColor);
        });
    reconcile(
        outputEntries_, outputs_, snapshot.outputs,
        [this](const audiocore::Uuid& id) { return makeOutput(id); },
        [](Entry<OutputCard>& entry, const audiocore::MixOutputStatus& output) {
            entry.card->refresh(output);
        });
    applyOpacity();
    updateCables();
    if (dragFrom_)
        showDrag(); // the output under the pointer may have been connected or disconnected meanwhile
}

bool PatchBay::showsAllButLevels() const {
    const auto& snapshot = model_.snapshot();
    const auto& inputs = inputs_->cards();
    const auto& outputs = outputs_->cards();
    if (inputs.size() != snapshot.sources.size() || outputs.size() != snapshot.outputs.size())
        return false;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!static_cast<const SourceCard*>(inputs[i])->showsAllButLevels(snapshot.sources[i]))
            return false;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (!static_cast<const OutputCard*>(outputs[i])->showsAllButLevels(snapshot.outputs[i]))
            return false;
    return true;
}

void PatchBay::refreshLevels() {
    const auto& snapshot = model_.snapshot();
    const auto& inputs = inputs_->cards();
    const auto& outputs = outputs_->cards();
    for (std::size_t i = 0; i < inputs.size() && i < snapshot.sources.size(); ++i)
        static_cast<SourceCard*>(inputs[i])->refreshLevels(snapshot.sources[i]);
    for (std::size_t i = 0; i < outputs.size() && i < snapshot.outputs.size(); ++i)
        static_cast<OutputCard*>(outputs[i])->refreshLevels(snapshot.outputs[i]);
}

template <class Card, class Status, class Make, class Update>
void PatchBay::reconcile(std::unordered_map<audiocore::Uuid, Entry<Card>>& entries, CardColumn* column,
                         const std::vector<Status>& statuses, Make make, Update update) {
    std::vector<QWidget*> order;
    order.reserve(statuses.size());
    std::unordered_set<const QWidget*> shown;
    for (const Status& status : statuses) {
        auto it = entries.find(status.id);
        if (it == entries.end())
            it = entries.emplace(status.id, make(status.id)).first;
        Entry<Card>& entry = it->second;
        if (!shown.insert(entry.card).second)
            continue; // an id listed twice is shown once
        update(entry, status);
        order.push_back(entry.card);
    }
    if (entries.size() > order.size()) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (!shown.count(it->second.card)) {
                Entry<Card> gone = it->second;
                it = entries.erase(it);
                forget(gone);
            } else {
                ++it;
            }
        }
    }
    column->arrange(order, statuses.empty(), slideNext_);
}

template <class Card>
void PatchBay::forget(Entry<Card>& entry) {
    // Hiding ends a drag that the card's grip or dot is in; deleting waits for the event loop, since
    // this may run inside one of the card's own handlers.
    entry.card->hide();
    entry.dot->hide();
    entry.card->deleteLater();
    entry.dot->deleteLater();
}

PatchBay::Entry<SourceCard> PatchBay::makeSource(const audiocore::Uuid& id) {
    Entry<SourceCard> entry;
    entry.grip = makeGrip(id);
    entry.card = new SourceCard(model_, entry.grip, inputs_);
    entry.drop = new ReorderDrop(entry.card, id, dragging(), [this, id](const audiocore::Uuid& dragged) {
        moveCard(inputs_, dragged, id);
    });
    entry.dot = new PortDot(Port::source(id), this);
    connectDot(entry.dot);
    entry.dot->show();
    return entry;
}

PatchBay::Entry<OutputCard> PatchBay::makeOutput(const audiocore::Uuid& id) {
    Entry<OutputCard> entry;
    entry.grip = makeGrip(id);
    entry.card = new OutputCard(
        model_, desktop_, [this](const audiocore::Uuid& source) { return color(source); }, entry.grip,
        outputs_);
    entry.drop = new ReorderDrop(entry.card, id, dragging(), [this, id](const audiocore::Uuid& dragged) {
        moveCard(outputs_, dragged, id);
    });
    entry.dot = new PortDot(Port::output(id), this);
    entry.dot->setColor(Theme::Tone::tertiary);
    entry.dot->show();
    return entry;
}

ReorderDrop::Dragging PatchBay::dragging() {
    return {[this] { return reordering_; },
            [this](std::optional<audiocore::Uuid> card) { setReordering(card); }};
}

Grip* PatchBay::makeGrip(const audiocore::Uuid& id) {
    auto* grip = new Grip(id);
    connect(grip, &DragHandle::dragStarted, this, [this, grip] {
        lastEntered_ = grip->card(); // the drag begins over the card's own grip
        setReordering(grip->card());
    });
    connect(grip, &DragHandle::dragMoved, this,
            [this, grip](QPointF at) { reorderMoved(grip->mapTo(this, at)); });
    connect(grip, &DragHandle::dragReleased, this,
            [this, grip](QPointF at) { reorderDropped(grip->mapTo(this, at)); });
    connect(grip, &DragHandle::dragCancelled, this, [this] { setReordering(std::nullopt); });
    return grip;
}

void PatchBay::connectDot(PortDot* dot) {
    connect(dot, &DragHandle::dragMoved, this, [this, dot](QPointF at) {
        dragFrom_ = dot->port().id;
        dragMoved(dot->mapTo(this, at));
    });
    connect(dot, &DragHandle::dragReleased, this,
            [this, dot](QPointF at) { dragReleased(dot->mapTo(this, at)); });
    connect(dot, &DragHandle::dragCancelled, this, &PatchBay::endDrag);
}

void PatchBay::applyOpacity() {
    // A dot stands for its card's end of the cables, so it is drawn as faint as its card: while the card
    // is reordered, and (the card says) while an input's capture is not open.
    const auto fade = [this](auto& entries) {
        for (auto& [id, entry] : entries) {
            entry.card->setReorderOpacity(reordering_ == id ? kReorderOpacity : 1.0);
            entry.dot->setOpacity(entry.card->cardOpacity());
        }
    };
    fade(sources_);
    fade(outputEntries_);
}

// ---------------------------------------------------------------------------------------------------
// Layout: columns, dots, ports and frames

QSize PatchBay::sizeHint() const {
    return minimumSizeHint();
}

QSize PatchBay::minimumSizeHint() const {
    // The height of its taller column, so that no card is cut off; the window scrolls it when it has less.
    return QSize(2 * CardColumn::kWidth + kMinimumGap,
                 std::max(inputs_->contentHeight(), outputs_->contentHeight()));
}

bool PatchBay::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A column's height changed.
        placeColumns();
        updateGeometry();
    }
    return QWidget::event(event);
}

void PatchBay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (dragLayer_->parentWidget() == this)
        dragLayer_->setGeometry(rect());
    placeColumns();
}

void PatchBay::placeColumns() {
    const int w = CardColumn::kWidth;
    inputs_->setGeometry(0, 0, w, std::max(height(), inputs_->contentHeight()));
    outputs_->setGeometry(std::max(width(), minimumSizeHint().width()) - w, 0, w,
                          std::max(height(), outputs_->contentHeight()));
    // The cables run between the columns, and so do their click areas.
    controls_->setGeometry(
        QRect(QPoint(inputs_->geometry().right() + 1, 0),
              QPoint(outputs_->geometry().left() - 1, std::max(height(), inputs_->height()) - 1)));
    collectLayout();
}

void PatchBay::collectLayout() {
    PortPositions::Value ports;
    OutputFrames::Value frames;
    const QPoint inputsAt = inputs_->pos();
    for (auto& [id, entry] : sources_) {
        const QRectF frame = QRectF(entry.card->geometry()).translated(inputsAt);
        // The dot sits on the card's trailing edge, half outside it.
        entry.dot->setCentre(QPointF(frame.right(), frame.center().y()));
        ports.emplace(Port::source(id), entry.dot->centre());
    }
    const QPoint outputsAt = outputs_->pos();
    for (auto& [id, entry] : outputEntries_) {
        const QRectF frame = QRectF(entry.card->geometry()).translated(outputsAt);
        entry.dot->setCentre(QPointF(frame.left(), frame.center().y()));
        ports.emplace(Port::output(id), entry.dot->centre());
        frames.emplace(id, frame);
    }
    if (ports == ports_ && frames == outputFrames_)
        return;
    ports_ = std::move(ports);
    outputFrames_ = std::move(frames);
    updateCables();
    if (dragFrom_)
        showDrag();
}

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

// ---------------------------------------------------------------------------------------------------
// Selection and "Disconnect"

void PatchBay::toggleSelection(const Cable& cable) {
    if (selected_ == cable)
        selected_.reset();
    else
        selected_ = cable;
    updateCables();
}

void PatchBay::updateDisconnectButton() {
    const auto selected =
        std::find_if(drawn_.begin(), drawn_.end(), [](const DrawnCable& c) { return c.selected; });
    // The selection outlives its cable: while the pair is not connected nothing shows as selected, and
    // connected again it shows its button again.
    if (selected == drawn_.end()) {
        disconnect_->hide();
        return;
    }
    disconnect_->setTint(selected->entry.color);
    const QSize size = disconnect_->sizeHint();
    const QPointF middle = CableShape{selected->from, selected->to}.midpoint();
    disconnect_->setGeometry(QRect(QPoint(int(std::lround(middle.x() - size.width() / 2.0)),
                                          int(std::lround(middle.y() - size.height() / 2.0))),
                                   size));
    disconnect_->raise();
    disconnect_->show();
}

void PatchBay::disconnectSelected() {
    if (!selected_)
        return;
    const Cable cable = *selected_;
    model_.disconnect(cable.source, cable.output);
    selected_.reset();
    updateCables();
}

// ---------------------------------------------------------------------------------------------------
// Dragging a cable

std::optional<audiocore::Uuid> PatchBay::dropTarget() const {
    if (!dragFrom_)
        return std::nullopt;
    // Tried in the column's order; only the 2 point bands where neighbouring cards' slack overlaps
    // could hold two, and there the upper card wins.
    for (const auto& output : model_.snapshot().outputs) {
        const auto frame = outputFrames_.find(output.id);
        if (frame == outputFrames_.end())
            continue;
        if (holds(frame->second.adjusted(-kDropSlackX, -kDropSlackY, kDropSlackX, kDropSlackY), dragPoint_))
            return output.id;
    }
    return std::nullopt;
}

void PatchBay::dragMoved(QPointF at) {
    dragPoint_ = at;
    showDrag();
}

void PatchBay::dragReleased(QPointF at) {
    if (!dragFrom_)
        return;
    const audiocore::Uuid source = *dragFrom_;
    dragPoint_ = at;
    const auto target = dropTarget();
    endDrag();
    if (!target)
        return;
    model_.setConnected(source, *target, !model_.isConnected(source, *target));
}

void PatchBay::endDrag() {
    dragFrom_.reset();
    setDropHighlight(std::nullopt);
    dragLayer_->setPicture(std::nullopt);
}

void PatchBay::showDrag() {
    const auto target = dropTarget();
    setDropHighlight(target);
    const auto start = ports_.find(Port::source(*dragFrom_));
    if (start == ports_.end()) {
        dragLayer_->setPicture(std::nullopt);
        return;
    }
    QPointF end = dragPoint_;
    if (target)
        if (const auto port = ports_.find(Port::output(*target)); port != ports_.end())
            end = port->second; // the cable snaps to the output's port
    const bool disconnects = target && model_.isConnected(*dragFrom_, *target);
    QWidget* host = dragLayer_->parentWidget();
    if (dragLayer_->geometry() != host->rect())
        dragLayer_->setGeometry(host->rect());
    const QPointF offset = host == this ? QPointF() : QPointF(mapTo(host, QPoint()));
    DragLayer::Picture picture{start->second + offset, end + offset,
                               disconnects ? Theme::red(palette()) : color(*dragFrom_), std::nullopt,
                               std::nullopt};
    if (disconnects)
        picture.disconnectAt = dragPoint_ + offset;
    // Where the patch bay scrolls, the cable shows only where the bay does: never over the header.
    if (host != this)
        picture.clip = QRectF(visibleRegion().boundingRect()).translated(offset);
    dragLayer_->setPicture(picture);
}

void PatchBay::setDropHighlight(const std::optional<audiocore::Uuid>& target) {
    if (highlighted_ == target)
        return;
    if (highlighted_)
        if (const auto it = outputEntries_.find(*highlighted_); it != outputEntries_.end()) {
            it->second.card->setHighlighted(false);
            it->second.dot->setColor(Theme::Tone::tertiary);
        }
    highlighted_ = target;
    if (target)
        if (const auto it = outputEntries_.find(*target); it != outputEntries_.end()) {
            it->second.card->setHighlighted(true);
            it->second.dot->setColor(Theme::Tone::accent);
        }
}

// ---------------------------------------------------------------------------------------------------
// Reordering by the grips

void PatchBay::setReordering(std::optional<audiocore::Uuid> card) {
    if (!card)
        lastEntered_.reset();
    if (reordering_ == card)
        return;
    reordering_ = card;
    applyOpacity();
}

ReorderDrop* PatchBay::dropAt(QPointF at) const {
    // The cards' places, not where they are in a slide: the card under the pointer is the one that
    // will be there, so a slide in progress never moves a card twice.
    if (const QWidget* card = inputs_->cardAt(at - inputs_->pos()))
        for (const auto& [id, entry] : sources_)
            if (entry.card == card)
                return entry.drop;
    if (const QWidget* card = outputs_->cardAt(at - outputs_->pos()))
        for (const auto& [id, entry] : outputEntries_)
            if (entry.card == card)
                return entry.drop;
    return nullptr;
}

void PatchBay::reorderMoved(QPointF at) {
    if (!reordering_)
        return;
    ReorderDrop* drop = dropAt(at);
    const std::optional<audiocore::Uuid> over = drop ? std::optional(drop->target()) : std::nullopt;
    if (over == lastEntered_)
        return;
    lastEntered_ = over;
    if (drop)
        drop->entered();
}

void PatchBay::reorderDropped(QPointF at) {
    if (ReorderDrop* drop = dropAt(at))
        drop->dropped();
    setReordering(std::nullopt); // dropped anywhere else ends it just the same
}

void PatchBay::moveCard(CardColumn* column, const audiocore::Uuid& dragged, const audiocore::Uuid& target) {
    // A card of the other column cannot move here.
    const bool inColumn = column == inputs_ ? sources_.count(dragged) > 0 : outputEntries_.count(dragged) > 0;
    if (!inColumn)
        return;
    // The model publishes the new order at once; the refresh that follows slides the cards there.
    slideNext_ = true;
    if (column == inputs_)
        model_.moveSource(dragged, target);
    else
        model_.moveOutput(dragged, target);
    slideNext_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Lookups

SourceCard* PatchBay::sourceCard(const audiocore::Uuid& source) const {
    const auto it = sources_.find(source);
    return it == sources_.end() ? nullptr : it->second.card;
}

OutputCard* PatchBay::outputCard(const audiocore::Uuid& output) const {
    const auto it = outputEntries_.find(output);
    return it == outputEntries_.end() ? nullptr : it->second.card;
}

PortDot* PatchBay::portDot(const audiocore::Uuid& source) const {
    const auto it = sources_.find(source);
    return it == sources_.end() ? nullptr : it->second.dot;
}

PortDot* PatchBay::outputDot(const audiocore::Uuid& output) const {
    const auto it = outputEntries_.find(output);
    return it == outputEntries_.end() ? nullptr : it->second.dot;
}

Grip* PatchBay::grip(const audiocore::Uuid& card) const {
    if (const auto it = sources_.find(card); it != sources_.end())
        return it->second.grip;
    if (const auto it = outputEntries_.find(card); it != outputEntries_.end())
        return it->second.grip;
    return nullptr;
}

} // namespace router
