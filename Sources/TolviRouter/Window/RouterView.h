// The router window's content, made once with the routing model. Top to bottom: the header ("Add input"
// over the inputs column, the title with its help button and a one-line summary, the "Add output" menu
// over the outputs column), the microphone banner, the patch bay, and the footer (the message banner,
// the banner that warns of the bridge being the system's output, and a hint on how to use the window).
//
// The patch bay takes all the height the window leaves it. When its cards need more than that (many
// outputs, each listing many inputs, are taller than any screen) it scrolls up and down, with a slim
// bar in the window's right margin, so that the columns stay under the header's buttons; a drag held
// near its top or bottom edge scrolls it.
//
// The view keeps no copy of the model's state. Each time the model publishes, the header, banners and
// patch bay are brought up to date in place; a snapshot that moved only the levels repaints only the
// meters. While the window is closed, minimised or entirely covered by other windows that waits until
// it shows again, so a window nobody sees costs nothing. The three sheets are asked for through
// sheetRequests(), which the view's sheet presenter watches.
#pragma once

#include "DesktopServices.h"

#include <MixSnapshot.h>

#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;
class QScrollBar;
class QWindow;

namespace router {

class AddOutputMenu;
class Banner;
class Button;
class PatchBay;
class RouterModel;
class SheetPresenter;
class SheetRequests;
class TextLabel;
class WindowCover;

class RouterView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 880;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kIdealWidth = 960;
    static constexpr int kPadding = 18;
    static constexpr int kSpacing = 14;

    // `desktop`: how the window runs its alerts, shows files and chooses folders; the desktop's own by
    // default.
    explicit RouterView(RouterModel& model, DesktopServices desktop = {}, QWidget* parent = nullptr);
    ~RouterView() override;

    RouterModel& model() const { return model_; }
    // Which sheet the window asks for: the add-input sheet, the naming sheet, the welcome guide.
    SheetRequests& sheetRequests() const { return *sheets_; }
    // What presents the sheets over the window.
    SheetPresenter& sheetPresenter() const { return *presenter_; }

    // The header's one line: what to do next, or how many connections there are.
    static QString summary(const audiocore::MixSnapshot& snapshot);

    // The parts of the window, for the program and its tests.
    Button* addInputButton() const { return addInput_; }
    Button* helpButton() const { return help_; }
    TextLabel* summaryLabel() const { return summary_; }
    Button* addOutputButton() const { return addOutput_; }
    AddOutputMenu* addOutputMenu() const { return addOutputMenu_; }
    Banner* microphoneBanner() const { return microphoneBanner_; }
    PatchBay* patchBay() const { return patchBay_; }
    // What the window system says of the window's being covered.
    WindowCover* windowCover() const { return cover_; }
    // What the patch bay scrolls in, and the bar beside it, shown while there is something to scroll.
    QScrollArea* patchScroll() const { return scroll_; }
    QScrollBar* patchScrollBar() const { return scrollBar_; }
    Banner* messageBanner() const { return messageBanner_; }
    Banner* leakBanner() const { return leakBanner_; }
    TextLabel* hint() const { return hint_; }

    // 960 wide, and as tall as the header, banners, every card and the footer need (at least 560).
    QSize sizeHint() const override;
    // At least 880 × 560, and more when the header, banners and footer need it.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLayout* makeHeader();
    QLayout* makeFooter();
    QWidget* makePatchScroll();
    // Puts the patch bay's bar into the right margin beside it.
    void placeScrollBar();
    // A new snapshot: the levels alone when nothing else changed, else everything; while nobody can see
    // the window, nothing until it shows again.
    void snapshotPublished();
    // Something besides the snapshot changed: everything is brought up to date, now or when shown.
    void modelChanged();
    void refresh();
    // The window is shown, not minimised and not entirely covered.
    bool onScreen() const;
    void watchWindow();
    // Brings a stale view up to date once it is on screen again.
    void catchUp();
    // Scrolls the patch bay so that `card`, just added, shows whole, once the columns have room for it.
    void reveal(QWidget* card);
    // Tab goes through the header, the inputs top to bottom, then the outputs, then the footer: the
    // order cards were made in, which interleaves the columns, is not the order a person reads them.
    void orderFocus();

    RouterModel& model_;
    const DesktopServices desktop_;
    SheetRequests* sheets_;
    SheetPresenter* presenter_ = nullptr;
    Button* addInput_;
    Button* help_;
    TextLabel* summary_;
    Button* addOutput_;
    AddOutputMenu* addOutputMenu_;
    Banner* microphoneBanner_;
    PatchBay* patchBay_;
    QScrollArea* scroll_;
    QScrollBar* scrollBar_;
    Banner* messageBanner_;
    Banner* leakBanner_;
    TextLabel* hint_;
    // Something besides the levels may have changed since the last refresh: the model published while
    // the window was not on screen, or changed more than the snapshot.
    bool stale_ = true;
    std::vector<QWidget*> focusOrder_; // the controls in the tab order last set
    QPointer<QWidget> watchedWidget_;  // the window the view is in
    QPointer<QWindow> watchedWindow_;  // and its native window
    WindowCover* cover_;               // which may be covered entirely by other windows
};

} // namespace router
