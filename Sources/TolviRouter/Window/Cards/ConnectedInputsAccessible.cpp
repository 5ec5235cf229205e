// What assistive technologies see of the connected inputs: the widget holds one element per chip, named after
// its input, and that holds its ✕ as a button that presses. The elements are made when asked for and live in
// Qt's cache until the widget ends; one whose input was disconnected meanwhile reports itself invalid.
#include "Cards/ConnectedInputs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <map>

namespace router {

using audiocore::Uuid;

// What both elements of a chip know: the widget and the chip's input, by which the chip is found again
// (it moves when inputs before it are connected or disconnected).
class ConnectedInputs::ChipElement {
public:
    // Keeps the widget through a QPointer, so that index() sees it as null once the widget is
    // destroyed.
    ChipElement(ConnectedInputs* inputs, const Uuid& source)
        : inputs_(inputs)
        , source_(source) {}

    const Uuid& source() const { return source_; }

protected:
    // The chip's place; -1 once its input is disconnected or the widget is gone.
    int index() const {
        // A null pointer means the widget has been destroyed; every query then treats the element
        // as gone.
        if (!inputs_)
            return -1;
        const auto& chips = inputs_->chips_;
        // Each query searches anew, so an element follows its input through every refresh. E.g.
        // with chips A, B, C, B answers 1; once A is disconnected, B answers 0, and A's element
        // answers -1.
        const auto found = std::find_if(chips.begin(), chips.end(),
                                        [&](const Chip& chip) { return chip.source == source_; });
        return found == chips.end() ? -1 : int(found - chips.begin());
    }

    QPointer<ConnectedInputs> inputs_;
    Uuid source_;
};

// A leaf element that stands for no QObject of its own. The chip base is private, so only the
// chip's own element exposes source().
class ConnectedInputs::AccessibleCross : public QAccessibleInterface,
                                         public QAccessibleActionInterface,
                                         private ChipElement {
public:
    using ChipElement::ChipElement;

    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return inputs_ ? inputs_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const int at = index();
        // Name and Help both give "Disconnect <name>"; every other kind of text is empty.
        if (at < 0 || (t != QAccessible::Name && t != QAccessible::Help))
            return {};
        return inputs_->chips_[std::size_t(at)].disconnectHelp();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int at = index();
        if (at < 0)
            return {};
        const QRect cross = inputs_->chips_[std::size_t(at)].cross();
        // Reported in screen coordinates: the ✕'s top-left is mapped from the widget, and the size
        // is kept.
        return QRect(inputs_->mapToGlobal(cross.topLeft()), cross.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        // Set only while the widget has focus and focused_ is this chip, since focusedChip()
        // returns -1 otherwise.
        state.focused = index() >= 0 && inputs_->focusedChip() == index();
        state.invisible = !inputs_ || !inputs_->isVisible();
        return state;
    }
    // Exposes only the action interface; any other type gets null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Looks up the index again on each press, so pressing the element of an input already
        // disconnected does nothing.
        if (name == pressAction() && index() >= 0)
            inputs_->disconnectChip(index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The chip base is public so that the widget's indexOfChild can read source() after a
// dynamic_cast.
class ConnectedInputs::AccessibleChip : public QAccessibleInterface, public ChipElement {
public:
    using ChipElement::ChipElement;

    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return inputs_ ? inputs_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(inputs_); }
    QAccessibleInterface* child(int at) const override;
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Works by pointer identity: child(0) always returns the one ✕ element cached for this
        // source.
        return child == this->child(0) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* cross = child(0);
        // x and y are screen coordinates, the same as the ✕'s rect, so no mapping is needed.
        return cross && cross->rect().contains(x, y) ? cross : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const int at = index();
        return at >= 0 && t == QAccessible::Name ? inputs_->chips_[std::size_t(at)].name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int at = index();
        if (at < 0)
            return {};
        const QRect chip = inputs_->chips_[std::size_t(at)].rect;
        return QRect(inputs_->mapToGlobal(chip.topLeft()), chip.size());
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !inputs_ || !inputs_->isVisible();
        return state;
    }
};

class ConnectedInputs::Accessible : public QAccessibleWidget {
public:
    explicit Accessible(ConnectedInputs* inputs)
        : QAccessibleWidget(inputs, QAccessible::Grouping) {}

    // Both elements of every input ever asked for stay registered until here, even after a
    // disconnect; by then isValid() reports them false.
    ~Accessible() override {
        for (const auto& [source, ids] : ids_) {
            QAccessible::deleteAccessibleInterface(ids.first);
            QAccessible::deleteAccessibleInterface(ids.second);
        }
    }

    // The element of the chip of `source`, and of its ✕.
    QAccessibleInterface* chipOf(const Uuid& source) const {
        return QAccessible::accessibleInterface(idsOf(source).first);
    }
    QAccessibleInterface* crossOf(const Uuid& source) const {
        return QAccessible::accessibleInterface(idsOf(source).second);
    }

    int childCount() const override {
        // With no chips, it falls back to the widget's own child widgets, among them the line
        // shown while nothing is connected.
        return inputs()->chips_.empty() ? QAccessibleWidget::childCount() : int(inputs()->chips_.size());
    }
    QAccessibleInterface* child(int index) const override {
        const auto& chips = inputs()->chips_;
        if (chips.empty())
            return QAccessibleWidget::child(index);
        return index >= 0 && index < int(chips.size()) ? chipOf(chips[std::size_t(index)].source) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (inputs()->chips_.empty())
            return QAccessibleWidget::indexOfChild(child);
        // Only chip elements count as children; a ✕ is a grandchild and gets -1.
        const auto* chip = dynamic_cast<const AccessibleChip*>(child);
        if (!chip)
            return -1;
        const auto& chips = inputs()->chips_;
        const auto found = std::find_if(chips.begin(), chips.end(),
                                        [&](const Chip& shown) { return shown.source == chip->source(); });
        return found == chips.end() ? -1 : int(found - chips.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Chip rects are in widget coordinates, so the screen point is mapped into the widget
        // first.
        const QPoint point = inputs()->mapFromGlobal(QPoint(x, y));
        for (const Chip& chip : inputs()->chips_)
            if (chip.rect.contains(point))
                return chipOf(chip.source);
        // When chips exist, a point in a gap between them yields null rather than a child widget.
        return inputs()->chips_.empty() ? QAccessibleWidget::childAt(x, y) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int focused = inputs()->focusedChip();
        // Skips the chip level and names the ✕ itself, since only the ✕ takes the focus.
        return focused >= 0 ? crossOf(inputs()->chips_[std::size_t(focused)].source) : nullptr;
    }

private:
    ConnectedInputs* inputs() const { return static_cast<ConnectedInputs*>(widget()); }

    // Makes and registers both elements the first time a source is asked for. Registering hands
    // them to Qt's cache, and their ids then return the same objects on every later ask. It is
    // mutable because const getters create them.
    const std::pair<QAccessible::Id, QAccessible::Id>& idsOf(const Uuid& source) const {
        auto found = ids_.find(source);
        if (found == ids_.end()) {
            auto* inputs = this->inputs();
            const auto chip = QAccessible::registerAccessibleInterface(new AccessibleChip(inputs, source));
            const auto cross = QAccessible::registerAccessibleInterface(new AccessibleCross(inputs, source));
            found = ids_.emplace(source, std::pair{chip, cross}).first;
        }
        return found->second;
    }

    mutable std::map<Uuid, std::pair<QAccessible::Id, QAccessible::Id>> ids_;
};

QAccessibleInterface* ConnectedInputs::AccessibleChip::child(int at) const {
    if (at != 0 || !inputs_)
        return nullptr;
    // Gets the widget's cached interface; the cast yields null if that interface is not this
    // class.
    auto* widget = dynamic_cast<Accessible*>(QAccessible::queryAccessibleInterface(inputs_));
    return widget ? widget->crossOf(source_) : nullptr;
}

QAccessibleInterface* ConnectedInputs::AccessibleCross::parent() const {
    if (!inputs_)
        return nullptr;
    auto* widget = dynamic_cast<Accessible*>(QAccessible::queryAccessibleInterface(inputs_));
    return widget ? widget->chipOf(source_) : nullptr;
}

QAccessibleInterface* ConnectedInputs::accessible(const QString& key, QObject* object) {
    // Answers only for this exact class name and a widget object; any other key gets null, so
    // other factories can handle it.
    if (key == QLatin1String(staticMetaObject.className()) && object->isWidgetType())
        return new Accessible(static_cast<ConnectedInputs*>(object));
    return nullptr;
}

void ConnectedInputs::tellCrossFocused(const Uuid& source) {
    // Returns early without assistive technology, so no elements are made just to send an event.
    if (!QAccessible::isActive())
        return;
    if (auto* widget = dynamic_cast<Accessible*>(QAccessible::queryAccessibleInterface(this))) {
        // crossOf() registers the chip's elements if this is the first time they are asked for.
        QAccessibleEvent focus(widget->crossOf(source), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace router
