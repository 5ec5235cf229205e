// One entry of the add-input sheet's list: the input's icon, its name over a one-line subtitle (green
// while the entry is highlighted, as an app that is playing now), and an "Add" button that runs the
// entry's action. Updated in place: a press in progress survives the model's ticks.
#pragma once

#include <MixSourceKind.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace router {

class AppOrSymbolIcon;
class Button;
class TextLabel;

class ChoiceRow : public QWidget {
    Q_OBJECT

public:
    struct Choice {
        audiocore::MixSourceKind kind = audiocore::MixSourceKind::device;
        std::optional<std::string> bundleID; // an app's own icon
        QString title;
        QString subtitle;
        bool highlighted = false;

        friend bool operator==(const Choice&, const Choice&) = default;
    };

    explicit ChoiceRow(QWidget* parent = nullptr);

    void set(const Choice& choice, std::function<void()> add);
    const Choice& choice() const { return choice_; }
    Button* addButton() const { return add_; }
    TextLabel* subtitleLabel() const { return subtitle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    Choice choice_;
    bool shown_ = false; // set() has been called
    std::function<void()> run_;
    AppOrSymbolIcon* icon_;
    TextLabel* title_;
    TextLabel* subtitle_;
    Button* add_;
};

} // namespace router
