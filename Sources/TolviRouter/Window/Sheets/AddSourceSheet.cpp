#include "Sheets/AddSourceSheet.h"

#include "Controls/Button.h"
#include "Look/KeepByKey.h"
#include "Look/ScrollBarStyle.h"
#include "Look/Shapes.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <RouterModel.h>
#include <ShownName.h>

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace router {

namespace {

using audiocore::MixSourceKind;

// The list's ground: a rounded box of the card colour with a hairline, like the window's cards.
class ListFrame : public QWidget {
public:
    explicit ListFrame(QWidget* parent = nullptr)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = continuousRoundedRect(frame, 8);
        painter.fillPath(shape, Theme::cardBackground(palette()));
        painter.strokePath(shape, QPen(Theme::cardBorder(palette()), 1));
    }
};

QString key(const char* kind, const std::string& id) {
    return QString::fromLatin1(kind) + ':' + QString::fromStdString(id);
}

} // namespace

AddSourceSheet::AddSourceSheet(RouterModel& model, std::function<void()> dismiss, QWidget* parent)
    : Sheet(QSize(kWidth, kHeight), parent)
    , model_(model)
    , dismiss_(std::move(dismiss))
    , done_(new Button("Done")) {
    setAccessibleName("Add an input");
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(20, 20, 20, 20);
    sheet->setSpacing(12);
    sheet->addWidget(new TextLabel("Add an input", Theme::font(17, QFont::Bold)));
    auto* line =
        new TextLabel("Add as many as you like. Then drag each one's ● to the outputs it should go to.",
                      Theme::body(), Theme::Tone::secondary);
    line->setWordWrap(true);
    sheet->addWidget(line);

    auto* frame = new ListFrame;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from "Add" to "Add", and the list follows
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBarStyle::apply(*scroll);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 6, 0, 8);
    listLayout->setSpacing(10);
    listLayout->addWidget(section(sections_[0], "Microphones and inputs"));
    listLayout->addWidget(section(sections_[1], "Apps"));
    listLayout->addWidget(section(sections_[2], "Other"));
    listLayout->addStretch(1);
    scroll->setWidget(list);
    // The frame draws the ground with its rounded corners; the scrolled content lets it show through.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    frameLayout->addWidget(scroll);
    sheet->addWidget(frame, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_->setDefault(true); // Return
    done_->setMinimumWidth(72);
    connect(done_, &QPushButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    buttons->addWidget(done_);
    sheet->addLayout(buttons);

    // The entries follow the published state while the sheet is open. A new snapshot also ends the rest
    // of every "Add" pressed before it: by then the engine's answer is in it.
    connect(&model_, &RouterModel::snapshotChanged, this, [this] {
        resting_.clear();
        refresh();
    });
    connect(&model_, &RouterModel::inputsChanged, this, &AddSourceSheet::refresh);
    connect(&model_, &RouterModel::appsChanged, this, &AddSourceSheet::refresh);
    refresh();
}

QWidget* AddSourceSheet::section(SectionView& view, const QString& heading) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new TextLabel(heading, Theme::font(11, QFont::DemiBold), Theme::Tone::secondary);
    title->setContentsMargins(10, 2, 10, 4);
    column->addWidget(title);
    view.note = new TextLabel({}, Theme::body(), Theme::Tone::secondary);
    view.note->setWordWrap(true);
    view.note->setContentsMargins(10, 4, 10, 4);
    view.note->hide();
    column->addWidget(view.note);
    view.rows = new QVBoxLayout;
    view.rows->setSpacing(0);
    column->addLayout(view.rows);
    return box;
}

void AddSourceSheet::refresh() {
    std::vector<Entry> inputs;
    for (const auto& device : model_.addableInputs())
        inputs.push_back({key("device", std::to_string(device.id)),
                          {MixSourceKind::device, std::nullopt, shownName(device.name),
                           QString::fromStdString(device.summary()), false},
                          [this, device] { model_.addInput(device); }});
    const QString inputsNote = inputs.empty() ? "All inputs are already added." : QString();
    fill(sections_[0], inputsNote, std::move(inputs));

    std::vector<Entry> apps;
    QString appsNote;
    if (!RouterModel::processTapsAvailable()) {
        appsNote = "Adding apps needs macOS 14.2 or later.";
    } else {
        if (!model_.hasSystemSource())
            apps.push_back({"system",
                            {MixSourceKind::system, std::nullopt, "Everything your Mac plays",
                             "All apps together, except TOLVI Router", false},
                            [this] { model_.addSystemAudio(); }});
        for (const auto& app : model_.addableApps())
            apps.push_back({key("app", app.bundleID),
                            {MixSourceKind::app, app.bundleID, shownName(app.name),
                             app.isPlaying ? "Playing now" : "Open, not playing", app.isPlaying},
                            [this, app] { model_.addAppSource(app.bundleID, app.name); }});
    }
    fill(sections_[1], appsNote, std::move(apps));

    // Each press of the tone's "Add" makes one more tone: it never rests.
    fill(sections_[2], {},
         {{"tone",
           {MixSourceKind::tone, std::nullopt, "Test tone", "A steady beep, to check a route", false},
           [this] { model_.addTone(); },
           false}});
}

void AddSourceSheet::fill(SectionView& view, const QString& note, std::vector<Entry> entries) {
    view.note->setText(note);
    view.note->setVisible(!note.isEmpty());

    std::vector<std::pair<QString, ChoiceRow::Choice>> shown;
    for (const Entry& e : entries)
        shown.emplace_back(e.key, e.choice);
    const bool same = shown == view.shown;

    // Rows are kept by identity: one that stays is updated, never rebuilt, so a press in progress
    // survives the ticks. A row is new only when the list changed, so an unchanged list sets no row.
    std::vector<QString> order;
    keepByKey(
        view.byKey, entries, [](const Entry& e) -> const QString& { return e.key; },
        [](const Entry&) { return new ChoiceRow; },
        [&](ChoiceRow* row, const Entry& e) {
            if (!same) {
                auto add =
                    e.once ? std::function<void()>([this, key = e.key, add = e.add] { pressed(key, add); })
                           : e.add;
                row->set(e.choice, std::move(add));
            }
            row->addButton()->setEnabled(std::find(resting_.begin(), resting_.end(), e.key) ==
                                         resting_.end());
            order.push_back(e.key);
        },
        // Later, not now: the row may be the one whose "Add" is being handled.
        [&view](ChoiceRow* row) {
            view.rows->removeWidget(row);
            row->hide();
            row->deleteLater();
        });
    view.shown = std::move(shown);
    if (order != view.order) {
        // Taking a row out of the layout and putting it back keeps the widget as it is.
        for (const auto& entry : view.byKey)
            view.rows->removeWidget(entry.second);
        for (const QString& k : order) {
            ChoiceRow* row = view.byKey.at(k);
            view.rows->addWidget(row);
            row->show();
        }
        view.order = std::move(order);
    }
}

void AddSourceSheet::pressed(const QString& key, const std::function<void()>& add) {
    resting_.push_back(key);
    for (auto& view : sections_)
        if (const auto found = view.byKey.find(key); found != view.byKey.end())
            found->second->addButton()->setEnabled(false);
    add();
}

std::vector<ChoiceRow*> AddSourceSheet::rows(Section section) const {
    const SectionView& view = sections_[static_cast<int>(section)];
    std::vector<ChoiceRow*> rows;
    for (const QString& k : view.order)
        rows.push_back(view.byKey.at(k));
    return rows;
}

QString AddSourceSheet::note(Section section) const {
    return sections_[static_cast<int>(section)].note->text();
}

} // namespace router
