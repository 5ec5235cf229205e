// The router window's content, made once with the routing model. Top to bottom: the header ("Add input"
// over the inputs column, the title with its help button and a one-line summary, the "Add output" menu
// over the outputs column), the microphone banner, the patch bay, and the footer (the message banner,
// the banner that warns of the bridge being the system's output, and a hint on how to use the window).
//
// The view keeps no copy of the model's state. Each time the model publishes, the header, banners and
// patch bay are brought up to date in place; while the view is hidden that waits until it shows again,
// so a closed window costs nothing. The three sheets are asked for through sheetRequests(), which the
// view's sheet presenter watches.
#pragma once

#include <MixSnapshot.h>

#include <QWidget>

namespace router {

class AddOutputMenu;
class Banner;
class Button;
class PatchBay;
class RouterModel;
class RouterSheets;
class SheetRequests;
class TextLabel;

class RouterView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 880;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kIdealWidth = 960;
    static constexpr int kPadding = 18;
    static constexpr int kSpacing = 14;

    explicit RouterView(RouterModel& model, QWidget* parent = nullptr);
    ~RouterView() override;

    RouterModel& model() const { return model_; }
    // Which sheet the window asks for: the add-input sheet, the naming sheet, the welcome guide.
    SheetRequests& sheetRequests() const { return *sheets_; }
    // What presents the sheets over the window.
    RouterSheets& sheetPresenter() const { return *presenter_; }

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
    Banner* messageBanner() const { return messageBanner_; }
    Banner* leakBanner() const { return leakBanner_; }
    TextLabel* hint() const { return hint_; }

    QSize sizeHint() const override;
    // At least 880 × 560, and more when the content needs it: the patch bay does not scroll.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLayout* makeHeader();
    QLayout* makeFooter();
    // Brings everything up to date with the model, now or, while hidden, when shown.
    void modelChanged();
    void refresh();

    RouterModel& model_;
    SheetRequests* sheets_;
    RouterSheets* presenter_ = nullptr;
    Button* addInput_;
    Button* help_;
    TextLabel* summary_;
    Button* addOutput_;
    AddOutputMenu* addOutputMenu_;
    Banner* microphoneBanner_;
    PatchBay* patchBay_;
    Banner* messageBanner_;
    Banner* leakBanner_;
    TextLabel* hint_;
    bool stale_ = true; // the model published while the view was hidden
};

} // namespace router
