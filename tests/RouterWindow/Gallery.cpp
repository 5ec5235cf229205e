/*
 * Builds one widget that lays the window's building blocks side by side in a given palette, for
 * looking at or comparing pictures. There are three columns: sample cards, then banners, buttons
 * and a strip of cables, then meters and every symbol. makeGallery assembles the columns from
 * helpers in the anonymous namespaces. Each helper returns a freshly allocated widget that a
 * layout then parents under the returned root. galleryCableEnds is exposed so callers can find
 * where CableStrip draws each cable.
 */
#include "Gallery.h"

#include <Cards/ChannelMenu.h>
#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Controls/LevelMeter.h>
#include <Controls/MuteButton.h>
#include <Controls/VolumeSlider.h>
#include <Look/AppOrSymbolIcon.h>
#include <Look/CableColors.h>
#include <Look/CardFrame.h>
#include <Look/Ink.h>
#include <Look/Placeholder.h>
#include <Look/Symbol.h>
#include <Look/SymbolView.h>
#include <Look/TabularLabel.h>
#include <Look/TextLabel.h>
#include <Look/Theme.h>
#include <PatchBay/CableShape.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace router::test {

namespace {

// The secondary flag only picks the secondary tone over the primary one; the font is passed
// through unchanged.
TextLabel* text(const QString& s, const QFont& font, bool secondary = false) {
    return new TextLabel(s, font, secondary ? Theme::Tone::secondary : Theme::Tone::primary);
}

// Headings use the headline font in the secondary tone.
TextLabel* heading(const QString& s) {
    return text(s, Theme::headline(), true);
}

// makeGallery fills this with positional braces, so the field order matters. For example, the
// tenth value sets highlighted and the ninth sets muted.
struct CardLook {
    QString title;
    QString subtitle;
    bool subtitleWarns = false;
    audiocore::MixSourceKind kind = audiocore::MixSourceKind::device;
    // Empty means the icon is drawn from kind instead.
    QString symbol; // for an output
    // One level per channel, handed to the card's meter unless the card is muted.
    std::vector<float> peak;
    Ink tint = Theme::Tone::accent;
    double db = 0;
    bool muted = false;
    bool highlighted = false;
};

// A card put together from the blocks the way the input and output cards are.
CardFrame* card(const CardLook& look) {
    // The card is built top to bottom: a header row of grip, icon, title and subtitle, a stretch,
    // the mute button and the "more" button. Below the header come a level meter and a volume
    // slider. The width is fixed at 310.
    auto* card = new CardFrame;
    card->setHighlighted(look.highlighted);
    QVBoxLayout* stack = card->contentLayout();
    stack->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* grip = new SymbolView("line.3.horizontal", 11);
    grip->setColor(Theme::Tone::secondary);
    grip->setFixedSize(14, 26);
    header->addWidget(grip);
    auto* icon = new AppOrSymbolIcon;
    icon->setFixedSize(26, 26);
    // With no symbol, the icon comes from the source kind with no app given.
    if (look.symbol.isEmpty())
        icon->setSource(look.kind, std::nullopt);
    else
        icon->setSymbol(look.symbol);
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(text(look.title, Theme::bodyMedium()));
    // A warning subtitle is drawn in orange instead of the secondary tone.
    titles->addWidget(new TextLabel(look.subtitle, Theme::caption(),
                                    look.subtitleWarns ? Theme::Tone::orange : Theme::Tone::secondary));
    header->addLayout(titles);
    header->addStretch(1);
    auto* mute = new MuteButton;
    mute->setMuted(look.muted);
    header->addWidget(mute);
    auto* more = new Button;
    more->setKind(Button::Kind::borderless);
    more->setSymbol("ellipsis");
    more->setSymbolPoints(13);
    more->setTint(Theme::Tone::secondary);
    more->setFixedWidth(22);
    // The "more" button gets an empty menu of its own. The menu is parented to the button, so it
    // is deleted with it.
    more->setMenu(new QMenu(more));
    header->addWidget(more);
    stack->addLayout(header);

    auto* meter = new LevelMeter;
    meter->setTint(look.tint);
    // A muted card shows a two-channel meter at zero whatever peak the look carries.
    meter->setPeak(look.muted ? std::vector<float>{0, 0} : look.peak);
    stack->addWidget(meter);
    auto* slider = new VolumeSlider;
    slider->setDb(look.db);
    stack->addWidget(slider);
    card->setFixedWidth(310);
    return card;
}

} // namespace

// Left ends sit at x 20 and right ends at x 400, in rows 20 apart starting at y 14. The right row
// is (index*3)%8, which visits rows 0–7 once each because 3 and 8 share no factor, so the cables
// cross. For example, index 3 runs from y 74 to row 9%8=1, at y 34.
std::pair<QPointF, QPointF> galleryCableEnds(int index) {
    return {QPointF(20, 14 + index * 20), QPointF(400, 14 + ((index * 3) % 8) * 20)};
}

namespace {

// Cables in all eight colours between two rows of port dots, one muted and one selected, with the click
// band of the selected one shown faintly.
class CableStrip : public QWidget {
public:
    CableStrip() {
        setObjectName("cables");
        setFixedSize(420, 170);
    }

protected:
    // Cables are drawn in one pass and dots in a second, so every dot lies over every cable. The
    // selected cable first gets its click band filled at 0.12 opacity, then a 5-point stroke. The
    // muted cable is stroked at 0.3 alpha.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto ends = galleryCableEnds;
        for (int i = 0; i < 8; ++i) {
            const auto [from, to] = ends(i);
            const bool muted = i == kMutedGalleryCable, selected = i == kSelectedGalleryCable;
            QColor color = cableColor(i);
            if (selected)
                p.fillPath(CableHitShape{from, to}.path(), Theme::faded(color, 0.12));
            color.setAlphaF(muted ? 0.3f : 0.95f);
            p.strokePath(CableShape{from, to}.path(),
                         QPen(color, selected ? 5 : 2.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        }
        // Port dots above every cable.
        p.setPen(QPen(QColor(255, 255, 255, 204), 2));
        for (int i = 0; i < 8; ++i) {
            const auto [from, to] = ends(i);
            // A left dot takes its cable's colour, while a right dot takes the palette's tertiary
            // label colour.
            p.setBrush(cableColor(i));
            p.drawEllipse(from, 7, 7);
            p.setBrush(Theme::tertiaryLabel(palette()));
            p.drawEllipse(to, 7, 7);
        }
    }
};

// Symbols fill two columns, with row i/2 and column i%2. Every third symbol is drawn in the accent
// tone. Names longer than 24 characters are cut to their first 22 plus an ellipsis.
QWidget* symbolSheet() {
    auto* sheet = new QWidget;
    auto* grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const QStringList names = Symbol::names();
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new QHBoxLayout;
        cell->setSpacing(6);
        auto* symbol = new SymbolView(names[i], 14);
        symbol->setColor(i % 3 == 0 ? Theme::Tone::accent : Theme::Tone::primary);
        cell->addWidget(symbol);
        cell->addWidget(
            text(names[i].length() > 24 ? names[i].left(22) + "…" : names[i], Theme::caption(), true));
        cell->addStretch();
        grid->addLayout(cell, i / 2, i % 2);
    }
    return sheet;
}

// Meters sit on cards, whose colour they paint behind themselves.
QWidget* meterTable() {
    auto* table = new CardFrame;
    auto* grid = new QGridLayout;
    table->contentLayout()->addLayout(grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    // The cases cover two full channels, near-full, near-silent, a single channel and an empty
    // list. Each label spells out the peak it shows.
    const std::pair<const char*, std::vector<float>> rows[] = {
        {"[1.0, 0.0]", {1.0f, 0.0f}},
        {"[0.999, 0.5]", {0.999f, 0.5f}},
        {"[0.001, 0.0005]", {0.001f, 0.0005f}},
        {"[0.5]", {0.5f}},
        {"[]", {}},
        {"[0.3, 0.05]", {0.3f, 0.05f}},
    };
    int row = 0;
    for (const auto& [label, peak] : rows) {
        grid->addWidget(text(label, Theme::caption(), true), row, 0);
        auto* meter = new LevelMeter;
        meter->setFixedSize(180, 6);
        // Odd rows use the accent tone, and even rows use the cable colour of their row number.
        meter->setTint(row % 2 ? Ink(Theme::Tone::accent) : Ink(cableColor(row)));
        meter->setPeak(peak);
        grid->addWidget(meter, row, 1, Qt::AlignVCenter);
        ++row;
    }
    return table;
}

// An empty button string leaves the banner without an action. Otherwise the action's callback does
// nothing.
Banner* banner(const QString& symbol, Theme::Tone tone, const QString& text, const QString& button) {
    auto* banner = new Banner;
    banner->setSymbol(symbol);
    banner->setColor(tone);
    banner->setText(text);
    if (!button.isEmpty())
        banner->setAction(Banner::Action{button, [] {}});
    return banner;
}

// Three rows: the large add buttons (the output one with an empty menu), a recorder row with a red
// clock and red prominent buttons, and a sheet footer row.
QWidget* buttons() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* addInput = new Button("Add input");
    addInput->setSymbol("plus");
    addInput->setSize(Button::Size::large);
    addInput->setFixedWidth(200);
    header->addWidget(addInput);
    auto* addOutput = new Button("Add output");
    addOutput->setSymbol("plus");
    addOutput->setSize(Button::Size::large);
    addOutput->setMenu(new QMenu(addOutput));
    addOutput->setFixedWidth(200);
    header->addWidget(addOutput);
    header->addStretch();
    column->addLayout(header);

    auto* recorder = new QHBoxLayout;
    recorder->setSpacing(8);
    auto* clock = new TabularLabel;
    clock->setFont(Theme::font(15, QFont::Medium));
    clock->setText("0:05:07");
    clock->setColor(Theme::Tone::red);
    recorder->addWidget(clock);
    auto* record = new Button("Record");
    record->setSymbol("record.circle.fill");
    record->setKind(Button::Kind::prominent);
    record->setSize(Button::Size::small);
    record->setTint(Theme::Tone::red);
    recorder->addWidget(record);
    auto* resume = new Button("Resume");
    resume->setSymbol("record.circle");
    resume->setKind(Button::Kind::prominent);
    resume->setSize(Button::Size::small);
    resume->setTint(Theme::Tone::red);
    // Resume is disabled, so the row shows how a disabled prominent tinted button looks next to an
    // enabled one.
    resume->setEnabled(false);
    recorder->addWidget(resume);
    for (const char* name : {"pause.fill", "stop.fill"}) {
        auto* b = new Button;
        b->setSymbol(name);
        b->setSize(Button::Size::small);
        recorder->addWidget(b);
    }
    auto* change = new Button("Change…");
    change->setSize(Button::Size::small);
    recorder->addWidget(change);
    auto* show = new Button("Show file");
    show->setSize(Button::Size::small);
    recorder->addWidget(show);
    recorder->addStretch();
    column->addLayout(recorder);

    auto* sheet = new QHBoxLayout;
    auto* help = new Button;
    help->setKind(Button::Kind::borderless);
    help->setSymbol("questionmark.circle");
    help->setTint(Theme::Tone::secondary);
    sheet->addWidget(text("TOLVI Router", Theme::headline()));
    sheet->addWidget(help);
    sheet->addStretch();
    auto* cancel = new Button("Cancel");
    sheet->addWidget(cancel);
    auto* create = new Button("Create");
    create->setDefault(true);
    sheet->addWidget(create);
    auto* started = new Button("Get started");
    started->setSize(Button::Size::large);
    started->setDefault(true);
    sheet->addWidget(started);
    column->addLayout(sheet);
    return box;
}

} // namespace

// The palette is set on the root with its background filled, so the whole gallery follows the
// palette it is given. The root owns every widget through Qt parenting.
std::unique_ptr<QWidget> makeGallery(const QPalette& palette) {
    auto root = std::make_unique<QWidget>();
    root->setPalette(palette);
    root->setAutoFillBackground(true);
    auto* columns = new QHBoxLayout(root.get());
    columns->setContentsMargins(18, 18, 18, 18);
    columns->setSpacing(28);

    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    cards->addWidget(heading("Cards"));
    // Channels {2, 3} are not the default pair, so channelBadge returns a value ("Ch 3–4") and the
    // dereference holds.
    const std::vector<int> pair{2, 3};
    cards->addWidget(card({"MacBook Pro Microphone",
                           *channelBadge(pair) + " · Microphone or input",
                           false,
                           audiocore::MixSourceKind::device,
                           {},
                           {0.42f, 0.3f},
                           cableColor(0),
                           -3.5}));
    cards->addWidget(card({"Test tone",
                           "Test tone",
                           false,
                           audiocore::MixSourceKind::tone,
                           {},
                           {1.0f, 0.999f},
                           cableColor(1),
                           12}));
    // The subtitle warns, the volume is -60 dB, and muted is set, so this card's meter shows zero.
    cards->addWidget(card({"Spotify",
                           "Waiting for the app to open",
                           true,
                           audiocore::MixSourceKind::app,
                           {},
                           {0.2f, 0.2f},
                           cableColor(2),
                           -60,
                           true}));
    // A named symbol, so the icon comes from it rather than the kind. The card is tinted with the
    // accent and highlighted.
    cards->addWidget(card({"Headphones",
                           "Device · 4 short gaps",
                           false,
                           audiocore::MixSourceKind::device,
                           "headphones",
                           {0.6f, 0.55f},
                           Theme::Tone::accent,
                           0,
                           false,
                           true}));
    cards->addWidget(new Placeholder("No inputs yet. Add a microphone, an app such as Spotify, or everything "
                                     "your Mac plays."));
    cards->addStretch();
    columns->addLayout(cards);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(10);
    middle->addWidget(heading("Banners"));
    const QString warning = "exclamationmark.triangle.fill";
    middle->addWidget(banner("mic.slash.fill", Theme::Tone::red,
                             "TOLVI Router needs microphone access to hear your inputs.", "Open Settings"));
    middle->addWidget(
        banner(warning, Theme::Tone::orange, "The driver did not accept the new name.", "Dismiss"));
    middle->addWidget(
        banner(warning, Theme::Tone::orange,
               "Your Mac's sound output is set to TOLVI Audio Bridge, so everything it plays leaks "
               "into it. Choose your speakers or headphones in System Settings › Sound.",
               {}));
    auto* hint =
        text("Drag an input's ● onto an output to connect. To disconnect, press ✕ on the output's input "
             "list, drag the ● onto it again, or click the cable. Drag ≡ to reorder.",
             Theme::caption(), true);
    hint->setWordWrap(true);
    middle->addWidget(hint);
    middle->addSpacing(8);
    middle->addWidget(heading("Buttons"));
    middle->addWidget(buttons());
    middle->addSpacing(8);
    middle->addWidget(heading("Cables"));
    middle->addWidget(new CableStrip);
    middle->addStretch();
    // The middle column sits in a fixed 460-wide box, which gives the word-wrapped hint a bounded
    // width and leaves room for the 420-wide cable strip. It is aligned to the top.
    auto* middleBox = new QWidget;
    middleBox->setLayout(middle);
    middleBox->setFixedWidth(460);
    columns->addWidget(middleBox, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    right->addWidget(heading("Meters"));
    right->addWidget(meterTable());
    right->addSpacing(8);
    right->addWidget(heading("Symbols"));
    right->addWidget(symbolSheet());
    right->addStretch();
    columns->addLayout(right);

    return root;
}

} // namespace router::test
