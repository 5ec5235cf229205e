// The patch bay's making and bringing up to date of its cards and dots, and its lookups. Its layout,
// cables, cable drag, and selection and reordering each have a file of their own (PatchBay*.cpp).
#include "PatchBay/PatchBay.h"

#include "Cards/OutputCard.h"
#include "Cards/SourceCard.h"
#include "Controls/Button.h"
#include "Look/KeepByKey.h"
#include "Look/Theme.h"
#include "PatchBay/CableControls.h"
#include "PatchBay/CardColumn.h"
#include "PatchBay/DragLayer.h"
#include "PatchBay/Grip.h"
#include "PatchBay/PortDot.h"
#include "PatchBay/ReorderDrop.h"
#include "RouterModel.h"

#include <utility>

namespace router {

namespace {

// Shown as each column's placeholder while it has no cards.
constexpr const char* kNoInputs =
    "No inputs yet. Add a microphone, an app such as Spotify, or everything your Mac plays.";
constexpr const char* kNoOutputs =
    "No outputs yet. Send into an app, play on your headphones, or add a recorder.";

} // namespace

// The drag layer is a child of overlayHost, so the dragged cable can be drawn beyond the patch
// bay's own bounds.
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
    // A layout pass or a slide step in either column moves the cards, so the dots and the ports'
    // positions are collected again each time.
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
    // A card made by this refresh alone is the user's new input or output; a patch restored at once
    // brings many.
    std::vector<QWidget*> made;
    // Each reconcile keeps, makes or forgets entries by id against the snapshot, and then arranges
    // the column in the snapshot's order.
    reconcile(
        sources_, inputs_, snapshot.sources,
        [this, &made](const audiocore::Uuid& id) {
            auto entry = makeSource(id);
            made.push_back(entry.card);
            return entry;
        },
        [this](Entry<SourceCard>& entry, const audiocore::MixSourceStatus& source) {
            // The source's colour goes to both its card and its dot, so a dot matches its cables.
            const QColor cableColor = color(source.id);
            entry.card->refresh(source, cableColor);
            entry.dot->setColor(cableColor);
        });
    reconcile(
        outputEntries_, outputs_, snapshot.outputs,
        [this, &made](const audiocore::Uuid& id) {
            auto entry = makeOutput(id);
            made.push_back(entry.card);
            return entry;
        },
        [](Entry<OutputCard>& entry, const audiocore::MixOutputStatus& output) {
            entry.card->refresh(output);
        });
    // Opacity is applied after the entries are made, so cards that are new also get the reorder
    // fade.
    applyOpacity();
    updateCables();
    if (dragFrom_)
        showDrag(); // the output under the pointer may have been connected or disconnected meanwhile
    // Adding one input makes one card and the signal is emitted. Restoring a patch of three cards
    // makes three, and no card is singled out.
    if (made.size() == 1)
        emit cardAdded(made.front());
}

bool PatchBay::showsAllButLevels() const {
    // Cards are compared with statuses by position, the i-th card against the i-th status, so a
    // different count or order gives false. The casts rely on inputs_ holding only the SourceCards
    // and outputs_ only the OutputCards that reconcile arranged there.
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
    // Cards and statuses are paired by index up to the shorter list; only levels change, so the
    // caller checks showsAllButLevels() first.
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
    // The updater pushes each card it sees in status order, which gives the order the column is
    // arranged in; the entries left out are forgotten.
    keepByKey(
        entries, statuses, [](const Status& status) -> const audiocore::Uuid& { return status.id; },
        [&make](const Status& status) { return make(status.id); },
        [&](Entry<Card>& entry, const Status& status) {
            update(entry, status);
            order.push_back(entry.card);
        },
        [this](Entry<Card>& gone) { forget(gone); });
    // The placeholder shows only when the list is empty. slideNext_ decides whether the cards that
    // stay slide to their new places.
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
    // The drop gives this card's id to moveCard(), so a card dropped here moves to this card's
    // place in the inputs column.
    entry.drop = new ReorderDrop(entry.card, id, dragging(), [this, id](const audiocore::Uuid& dragged) {
        moveCard(inputs_, dragged, id);
    });
    // The dot is a child of the patch bay, not of the card. It is made after the columns and the
    // cable controls, so it is stacked in front of them.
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
    // Output dots are where cables end and get no drag connections; only source dots start a cable
    // drag.
    entry.dot = new PortDot(Port::output(id), this);
    entry.dot->setColor(Theme::Tone::tertiary);
    entry.dot->show();
    return entry;
}

ReorderDrop::Dragging PatchBay::dragging() {
    // Both closures read and write reordering_ through this, so every drop sees the current
    // reordering and not a copy.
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
    // A cancelled grip drag clears the reordering, which brings the card back to full opacity.
    connect(grip, &DragHandle::dragCancelled, this, [this] { setReordering(std::nullopt); });
    return grip;
}

void PatchBay::connectDot(PortDot* dot) {
    connect(dot, &DragHandle::dragMoved, this, [this, dot](QPointF at) {
        // dragFrom_ is set on each move rather than on dragStarted; the first move follows the
        // start at once, so the drag is known from its first position.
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
        // For example, while card X is reordered, X's card is set to 0.5 and every other card to
        // 1.0. Each dot then copies whatever opacity its card reports.
        for (auto& [id, entry] : entries) {
            entry.card->setReorderOpacity(reordering_ == id ? kReorderOpacity : 1.0);
            entry.dot->setOpacity(entry.card->cardOpacity());
        }
    };
    fade(sources_);
    fade(outputEntries_);
}

// ---------------------------------------------------------------------------------------------------
// Lookups

SourceCard* PatchBay::sourceCard(const audiocore::Uuid& source) const {
    const auto it = sources_.find(source);
    // An unknown id, such as one removed by the last refresh, gives null.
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
    // Sources are searched before outputs; an id found in neither gives null.
    if (const auto it = sources_.find(card); it != sources_.end())
        return it->second.grip;
    if (const auto it = outputEntries_.find(card); it != outputEntries_.end())
        return it->second.grip;
    return nullptr;
}

} // namespace router
