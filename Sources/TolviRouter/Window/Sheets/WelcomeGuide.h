// The welcome guide: a sheet that explains the window in three steps and checks what the program needs
// from the computer (microphone access, the TOLVI Audio Bridge driver in a version that makes the user's
// own virtual devices, and the system version that lets apps be added as inputs). It only reads the
// routing model and follows it while it is open; besides "Get started" (also Return), its one action is
// the button that opens the microphone settings.
//
// The sheet never closes itself: "Get started" calls `done`, and whoever presented it closes it. It has
// no cancel: Escape does nothing.
#pragma once

#include "Sheets/Sheet.h"

#include <functional>
#include <optional>

namespace router {

class Banner;
class Button;
class RouterModel;

class WelcomeGuide : public Sheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;

    // The four checks, in the order they are shown.
    enum class Check { microphone, driver, appInputs, menuBar };

    WelcomeGuide(RouterModel& model, std::function<void()> done, QWidget* parent = nullptr);

    // One check's row, and whether it passed (for tests and the accessibility tree alike).
    Banner* checkRow(Check check) const;
    bool passed(Check check) const;
    Button* getStartedButton() const { return getStarted_; }

private:
    // Brings the checks up to date with the model's published values.
    void refresh();
    // Sets one check row: the green check and `good` when `ok`, else the orange warning, `bad`, and the
    // fix's button when there is one.
    struct Fix {
        QString title;
        std::function<void()> run;
    };
    void check(Check row, bool ok, const QString& good, const QString& bad, std::optional<Fix> fix = {});

    RouterModel& model_;
    std::function<void()> done_;
    Banner* rows_[4] = {};
    bool passed_[4] = {};
    Button* getStarted_;
};

} // namespace router
