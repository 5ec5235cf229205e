#include "RouterView.h"

#include "AddOutputMenu.h"
#include "Controls/Banner.h"
#include "Controls/Button.h"
#include "DesktopServices.h"
#include "Look/ScrollBarStyle.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"
#include "PatchBay/CardColumn.h"
#include "PatchBay/PatchBay.h"
#include "RouterModel.h"
#include "Sheets/SheetBackdrop.h"
#include "Sheets/SheetPresenter.h"
#include "Sheets/SheetRequests.h"
#include "WindowCover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <unordered_map>

namespace router {

namespace {

constexpr const char* kWarning = "exclamationmark.triangle.fill";

Button* headerButton(const QString& title, QWidget* parent) {
    auto* button = new Button(title, parent);
    button->setSymbol("plus");
    button->setSize(Button::Size::large);
    // As wide as the column below it, so the two stand over the inputs and the outputs.
    button->setFixedWidth(CardColumn::kWidth);
    return button;
}

Banner* banner(const QString& symbol, Theme::Tone tone, const QString& text, QWidget* parent) {
    auto* banner = new Banner(parent);
    banner->setSymbol(symbol);
    banner->setColor(tone);
    banner->setText(text);
    banner->hide();
    return banner;
}

} // namespace

RouterView::RouterView(RouterModel& model, DesktopServices desktop, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , desktop_(std::move(desktop))
    , sheets_(new SheetRequests(this))
    , cover_(new WindowCover(this)) {
    connect(cover_, &WindowCover::coveredChanged, this, &RouterView::catchUp);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* stack = new QVBoxLayout(this);
    // The window's minimum is set below from the content's, so the layout must not set one of its own.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);
    stack->addLayout(makeHeader());

    microphoneBanner_ = banner("mic.slash.fill", Theme::Tone::red,
                               "TOLVI Router needs microphone access to hear your inputs.", this);
    microphoneBanner_->setAction(
        Banner::Action{"Open Settings", [this] { model_.openMicrophoneSettings(); }});
    stack->addWidget(microphoneBanner_);

    patchBay_ = new PatchBay(model_, desktop_, this);
    connect(patchBay_, &PatchBay::cardAdded, this, &RouterView::reveal);
    stack->addWidget(makePatchScroll(), 1);
    stack->addLayout(makeFooter());

    // The snapshot comes 30 times a second; the rest only when it changes.
    connect(&model_, &RouterModel::snapshotChanged, this, &RouterView::snapshotPublished);
    for (auto changed : {&RouterModel::sourceColorsChanged, &RouterModel::microphoneDeniedChanged,
                         &RouterModel::bridgeIsSystemOutputChanged, &RouterModel::messageChanged,
                         &RouterModel::outputAppsChanged, &RouterModel::virtualDevicesChanged})
        connect(&model_, changed, this, &RouterView::modelChanged);
    // What else the cards show shows with the next snapshot, as it always has.
    for (auto changed :
         {&RouterModel::listenersChanged, &RouterModel::lastRecordingChanged,
          &RouterModel::defaultInputUIDChanged, &RouterModel::folderChanged, &RouterModel::appsChanged})
        connect(&model_, changed, this, [this] { stale_ = true; });
    refresh();
    if (isWindow())
        setMinimumSize(minimumSizeHint());

    // The sheets over the window, and the chooser behind the recorders' "Change…".
    presenter_ = new SheetPresenter(*this, *sheets_, model_);
    model_.setFolderChooser(DesktopServices::folderChooser(this));
}

RouterView::~RouterView() = default;

QLayout* RouterView::makeHeader() {
    auto* header = new QHBoxLayout;
    addInput_ = headerButton("Add input", this);
    connect(addInput_, &QPushButton::clicked, this, [this] {
        model_.refreshApps(); // the sheet lists the apps running now
        sheets_->setAddingSource(true);
    });
    header->addWidget(addInput_, 0, Qt::AlignVCenter);
    header->addStretch(1);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addStretch(1);
    titleRow->addWidget(new TextLabel("TOLVI Router", Theme::headline(), Theme::Tone::primary, this));
    help_ = new Button({}, this);
    help_->setKind(Button::Kind::borderless);
    help_->setSymbol("questionmark.circle");
    help_->setTint(Theme::Tone::secondary);
    help_->setHelp("How TOLVI Router works");
    connect(help_, &QPushButton::clicked, this, [this] { sheets_->setShowingGuide(true); });
    titleRow->addWidget(help_);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    summary_ = new TextLabel({}, Theme::caption(), Theme::Tone::secondary, this);
    summary_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    summary_->setElideMode(Qt::ElideRight);
    titles->addWidget(summary_);
    header->addLayout(titles, 0);
    header->addStretch(1);

    addOutput_ = headerButton("Add output", this);
    addOutputMenu_ = new AddOutputMenu(model_, *sheets_, addOutput_);
    addOutputMenu_->setMinimumWidth(CardColumn::kWidth); // it drops down as wide as its button
    addOutput_->setMenu(addOutputMenu_);
    header->addWidget(addOutput_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* RouterView::makePatchScroll() {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus); // a click on a cable leaves the keyboard where it was
    scroll_->setWidgetResizable(true);    // the patch bay is at least as tall as the room it has
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar would take its width from the outputs column; the bar shown is in the margin.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(patchBay_);
    // The window's colour shows through, as it does around the header and the footer.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->installEventFilter(this);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    ScrollBarStyle::apply(*scrollBar_);
    scrollBar_->hide();
    QScrollBar* inner = scroll_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, scrollBar_, [this, inner](int minimum, int maximum) {
        scrollBar_->setRange(minimum, maximum);
        scrollBar_->setPageStep(inner->pageStep());
        scrollBar_->setSingleStep(inner->singleStep());
        scrollBar_->setVisible(maximum > minimum);
    });
    connect(inner, &QScrollBar::valueChanged, scrollBar_, &QScrollBar::setValue);
    connect(scrollBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    return scroll_;
}

QLayout* RouterView::makeFooter() {
    auto* footer = new QVBoxLayout;
    footer->setSpacing(6);
    messageBanner_ = banner(kWarning, Theme::Tone::orange, {}, this);
    messageBanner_->setAction(Banner::Action{"Dismiss", [this] { model_.setMessage(std::nullopt); }});
    footer->addWidget(messageBanner_);
    leakBanner_ = banner(kWarning, Theme::Tone::orange,
                         "Your Mac's sound output is set to TOLVI Audio Bridge, so everything it plays leaks "
                         "into it. Choose your speakers or headphones in System Settings › Sound.",
                         this);
    footer->addWidget(leakBanner_);
    hint_ =
        new TextLabel("Drag an input's ● onto an output to connect. To disconnect, press ✕ on the output's "
                      "input list, drag the ● onto it again, or click the cable. Drag ≡ to reorder.",
                      Theme::caption(), Theme::Tone::secondary, this);
    hint_->setWordWrap(true);
    footer->addWidget(hint_);
    return footer;
}

QSize RouterView::sizeHint() const {
    // Tall enough for every card: the patch bay scrolls only in a window made smaller than that.
    // The footer's hint wraps, so the height is the one at the ideal width.
    const int total = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kIdealWidth)
                                                    : layout()->totalSizeHint().height();
    const int height = total - scroll_->sizeHint().height() + patchBay_->sizeHint().height();
    return QSize(kIdealWidth, std::max(kMinimumHeight, height)).expandedTo(minimumSizeHint());
}

QSize RouterView::minimumSizeHint() const {
    const QSize content = layout()->totalMinimumSize().expandedTo(QSize(kMinimumWidth, kMinimumHeight));
    // Room for the sheet shown, which hangs inside the window.
    return presenter_ ? content.expandedTo(presenter_->backdrop().neededSize()) : content;
}

bool RouterView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeScrollBar();
    // Restored from the dock, or uncovered: what the model published meanwhile shows at once. Qt has
    // updated the states before these events arrive.
    if ((watched == watchedWidget_ && event->type() == QEvent::WindowStateChange) ||
        (watched == watchedWindow_ && event->type() == QEvent::Expose))
        catchUp();
    return QWidget::eventFilter(watched, event);
}

void RouterView::placeScrollBar() {
    const QRect area = scroll_->geometry();
    const int extent = ScrollBarStyle::kExtent;
    // Centred in the margin right of the outputs column.
    scrollBar_->setGeometry(area.right() + 1 + (kPadding - extent) / 2, area.top(), extent, area.height());
}

bool RouterView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The content's needs changed (a card more, a banner shown): so does the window's minimum. Inside
    // another window's layout the hint alone does that.
    if (event->type() == QEvent::LayoutRequest && isWindow() && minimumSize() != minimumSizeHint())
        setMinimumSize(minimumSizeHint());
    return handled;
}

QString RouterView::summary(const audiocore::MixSnapshot& snapshot) {
    if (snapshot.sources.empty())
        return "Start by adding an input";
    if (snapshot.outputs.empty())
        return "Now add an output";
    const std::size_t total = RouterModel::connectionCount(snapshot);
    if (total == 0)
        return "Drag from an input's ● to an output to connect them";
    return QString("%1 connection%2").arg(total).arg(total == 1 ? "" : "s");
}

void RouterView::snapshotPublished() {
    if (!onScreen()) {
        stale_ = true;
        model_.setLevelsWatched(false);
        return;
    }
    if (stale_ || !patchBay_->showsAllButLevels())
        refresh();
    else
        patchBay_->refreshLevels(); // the common case, 30 times a second: only the levels moved
}

void RouterView::modelChanged() {
    stale_ = true;
    if (onScreen())
        refresh();
}

bool RouterView::onScreen() const {
    // Hidden (the window closed), minimised or entirely covered by other windows: nobody would see
    // the widgets change. The window system tells the last two through the window's state and its
    // exposed state (a covered window is told so with an expose event of nothing), and where it does
    // not (X11), through the server's visibility events.
    if (!isVisible())
        return false;
    const QWidget* top = window();
    if (top->isMinimized())
        return false;
    const QWindow* handle = top->windowHandle();
    return (!handle || handle->isExposed()) && !cover_->covered();
}

void RouterView::watchWindow() {
    // The view is the content of a window made later; the window and its native window are watched
    // from the first time the view shows inside them.
    QWidget* top = window();
    if (top != watchedWidget_) {
        if (watchedWidget_)
            watchedWidget_->removeEventFilter(this);
        watchedWidget_ = top;
        if (top != this)
            top->installEventFilter(this);
    }
    QWindow* handle = top->windowHandle();
    if (handle != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = handle;
        if (handle)
            handle->installEventFilter(this);
        cover_->watch(handle);
    }
}

void RouterView::catchUp() {
    const bool seen = onScreen();
    if (stale_ && seen)
        refresh();
    model_.setLevelsWatched(seen);
}

void RouterView::showEvent(QShowEvent* event) {
    watchWindow();
    catchUp();
    QWidget::showEvent(event);
}

void RouterView::changeEvent(QEvent* event) {
    // The view may be a window of its own (in tests and pictures).
    if (event->type() == QEvent::WindowStateChange)
        catchUp();
    QWidget::changeEvent(event);
}

void RouterView::refresh() {
    stale_ = false;
    const auto& snapshot = model_.snapshot();
    const QString line = summary(snapshot);
    if (line != summary_->text()) {
        summary_->setText(line);
        summary_->setToolTip(line); // the whole line, where a narrow window cuts it short
    }
    microphoneBanner_->setVisible(model_.microphoneDenied());
    if (const auto& message = model_.message()) {
        messageBanner_->setText(QString::fromStdString(*message));
        messageBanner_->show();
    } else {
        messageBanner_->hide();
    }
    const bool leaks =
        model_.bridgeIsSystemOutput() && std::any_of(snapshot.outputs.begin(), snapshot.outputs.end(),
                                                     [](const auto& output) { return output.isVirtualMic; });
    leakBanner_->setVisible(leaks);
    patchBay_->refresh();
    orderFocus();
}

void RouterView::reveal(QWidget* card) {
    // After the layouts that this refresh asked for: the column's new height reaches the scroll area
    // through them.
    QMetaObject::invokeMethod(
        this,
        [this, card = QPointer<QWidget>(card)] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (card && card->isVisible())
                scroll_->ensureWidgetVisible(card, 0, kSpacing);
        },
        Qt::QueuedConnection);
}

void RouterView::orderFocus() {
    std::vector<QWidget*> regions{addInput_, help_, addOutput_, microphoneBanner_};
    for (CardColumn* column : {patchBay_->inputs(), patchBay_->outputs()})
        regions.insert(regions.end(), column->cards().begin(), column->cards().end());
    regions.insert(regions.end(), {patchBay_->disconnectButton(), messageBanner_, leakBanner_});

    std::unordered_map<const QWidget*, std::size_t> regionOf;
    for (std::size_t i = 0; i < regions.size(); ++i)
        regionOf.emplace(regions[i], i);
    // Each region's controls in the order they have now, so a card keeps its own order inside.
    std::vector<std::vector<QWidget*>> byRegion(regions.size());
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        for (const QWidget* up = w; up && up != this; up = up->parentWidget()) {
            if (const auto found = regionOf.find(up); found != regionOf.end()) {
                byRegion[found->second].push_back(w);
                break;
            }
        }
    }
    std::vector<QWidget*> order;
    for (const auto& controls : byRegion)
        order.insert(order.end(), controls.begin(), controls.end());
    if (order == focusOrder_)
        return;
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    focusOrder_ = std::move(order);
}

} // namespace router
