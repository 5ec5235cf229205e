/*
 * Builds the panel under a virtual microphone's output card that says which apps hear the device.
 * refresh reads the model's apps for the output, the device's listeners, app names and the default
 * input, then rewrites the rows and three caption lines in place. setRows keeps one Row per bundle
 * ID across refreshes and only adds, drops or reorders rows when the list changes. Row texts and
 * the none and default lines are rich text, so every name in them goes through html first. The
 * others line is plain text and takes names as they are. uid_ keeps the device of the last refresh
 * for the make-default button.
 */
#include "Cards/AppTargets.h"

#include "Controls/Button.h"
#include "Look/AppOrSymbolIcon.h"
#include "Look/KeepByKey.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"
#include "RouterModel.h"
#include "ShownName.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace router {

namespace {

// Rich-text labels would read tags or ampersands in a typed name as markup; escaping makes
// "<b>Pod</b>cast" or "Rock & Roll" show as typed.
QString html(const std::string& name) {
    return shownName(name).toHtmlEscaped();
}

// Every caption of the panel is built this way: it wraps, renders rich text and offers no text
// selection or links.
TextLabel* wrapping(const Ink& color) {
    auto* label = new TextLabel({}, Theme::caption(), color);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

// One app the output feeds: its icon and whether it listens.
class AppTargets::Row : public QWidget {
public:
    explicit Row(std::string id)
        : bundleID(std::move(id))
        , icon(new AppOrSymbolIcon)
        , text(wrapping(Theme::Tone::orange)) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        icon->setFixedSize(14, 14);
        // Aligned to the top so that, when the text wraps over several lines, the icon stays
        // beside the first.
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addWidget(text, 1);
    }

    const std::string bundleID;
    AppOrSymbolIcon* const icon;
    TextLabel* const text;
    std::optional<bool> listening; // as shown; none before the first refresh
};

AppTargets::AppTargets(RouterModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , rowsLayout_(new QVBoxLayout)
    , others_(wrapping(Theme::Tone::green))
    , none_(wrapping(Theme::Tone::secondary))
    , defaultText_(wrapping(Theme::Tone::secondary))
    , makeDefault_(new Button(QStringLiteral("Make it this Mac's default input"))) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(5);
    stack->addLayout(rowsLayout_);
    // Unlike the other captions, the others line is plain text, which is why refresh does not
    // escape its names.
    others_->setTextFormat(Qt::PlainText);
    stack->addWidget(others_);
    stack->addWidget(none_);
    stack->addWidget(defaultText_);
    makeDefault_->setSize(Button::Size::small);
    makeDefault_->setHelp(
        QStringLiteral("For apps that record from the Mac's default input instead of letting "
                       "you choose"));
    stack->addWidget(makeDefault_, 0, Qt::AlignLeft);
    // uid_ is read at click time, so the button acts on the device of the latest refresh.
    connect(makeDefault_, &QPushButton::clicked, this, [this] { model_.makeDefaultInput(uid_); });
    // All four lines start hidden; refresh decides which of them show.
    for (QWidget* w : {static_cast<QWidget*>(others_), static_cast<QWidget*>(none_),
                       static_cast<QWidget*>(defaultText_), static_cast<QWidget*>(makeDefault_)})
        w->hide();
}

std::vector<TextLabel*> AppTargets::targetTexts() const {
    std::vector<TextLabel*> texts;
    for (const Row* row : rows_)
        texts.push_back(row->text);
    return texts;
}

void AppTargets::setRows(const std::vector<std::string>& bundleIDs) {
    std::vector<Row*> order;
    // order receives each row handed to the third callback; it is compared with rows_ below to
    // tell whether the shown order changed.
    keepByKey(
        rowsByApp_, bundleIDs, [](const std::string& id) -> const std::string& { return id; },
        [](const std::string& id) { return new Row(id); },
        [&order](Row* row, const std::string&) { order.push_back(row); },
        // The rows are this widget's children; the ones that go are deleted once control is back in the
        // event loop, as every widget the window takes away.
        [this](Row* row) {
            rowsLayout_->removeWidget(row);
            row->hide();
            row->deleteLater();
        });
    // Same rows in the same order: the layout is left untouched, so a refresh with unchanged apps
    // moves nothing.
    if (order == rows_)
        return;
    // Taking a row out of the layout and putting it back keeps the widget as it is.
    for (Row* row : rows_)
        rowsLayout_->removeWidget(row);
    for (Row* row : order)
        rowsLayout_->addWidget(row);
    rows_ = std::move(order);
}

void AppTargets::refresh(const audiocore::MixOutputStatus& output) {
    // An output with no device UID gives an empty uid_, and the lookups below use that.
    uid_ = output.deviceUID.value_or(std::string());
    const QString name = html(model_.virtualDeviceName(uid_));
    const QString device = QStringLiteral("<b>%1</b>").arg(name);

    // Static, so that `targets` can refer to it when the model has no entry for this output; no
    // rows are then shown.
    static const std::vector<std::string> none;
    const auto entry = model_.outputApps().find(output.id);
    const std::vector<std::string>& targets = entry != model_.outputApps().end() ? entry->second : none;
    setRows(targets);

    bool someoneWaits = false;
    for (Row* row : rows_) {
        row->icon->setSource(audiocore::MixSourceKind::app, row->bundleID);
        const QString app = html(model_.appName(row->bundleID));
        const bool listening = model_.isListening(row->bundleID, uid_);
        // Set when any target app has not chosen the device yet; it brings up the default-input
        // line or button below.
        someoneWaits = someoneWaits || !listening;
        if (listening) {
            row->text->setText(app + QStringLiteral(" is listening"));
        } else {
            row->text->setText(app + QStringLiteral(" is not listening yet. In ") + app +
                               QStringLiteral(", choose ") + device +
                               QStringLiteral(" as its input or microphone."));
        }
        // Font and colour change only when the state flips, or on the first refresh while
        // listening is still empty, not on every refresh.
        if (row->listening != listening) {
            row->listening = listening;
            row->text->setFont(listening ? Theme::font(Theme::caption().pixelSize(), QFont::Medium)
                                         : Theme::caption());
            row->text->setColor(listening ? Theme::Tone::green : Theme::Tone::orange);
        }
    }

    // The device's other listeners, in the order the system lists them.
    QString others;
    for (const RunningApp& app : model_.listeners(uid_)) {
        // Apps already shown as rows are left out, so each app is named only once.
        if (std::find(targets.begin(), targets.end(), app.bundleID) != targets.end())
            continue;
        others += (others.isEmpty() ? QString() : QStringLiteral(", ")) + shownName(app.name);
    }
    // With no target rows and listeners A and B this reads "Heard by A, B"; with at least one row,
    // "Also heard by A, B".
    if (!others.isEmpty())
        others_->setText((targets.empty() ? QStringLiteral("Heard by ") : QStringLiteral("Also heard by ")) +
                         others);
    others_->setVisible(!others.isEmpty());

    // The none line shows only when there is no target row and no other listener either.
    const bool nobody = targets.empty() && others.isEmpty();
    if (nobody)
        none_->setText(QStringLiteral("No app is listening yet. In the app, choose ") + device +
                       QStringLiteral(" as its input or microphone."));
    none_->setVisible(nobody);

    // The default input matters only while some app still has to pick an input; then the line
    // saying the device already is the default or the button to make it so shows, never both.
    const bool showDefault = nobody || someoneWaits;
    const bool isDefault = model_.defaultInputUID() == uid_;
    if (showDefault && isDefault)
        defaultText_->setText(
            name + QStringLiteral(" is this Mac's default input, so apps that use the default hear it."));
    defaultText_->setVisible(showDefault && isDefault);
    makeDefault_->setVisible(showDefault && !isDefault);
}

} // namespace router
