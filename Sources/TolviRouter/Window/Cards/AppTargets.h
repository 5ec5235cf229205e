// Which apps hear a virtual microphone: for each app the output was made for, whether it records from the
// device yet (and, when not, how to make it), the other apps that record from it, and, while an app still
// has to choose the device, the Mac's default input (or a button that makes the device the default).
//
// Rows are kept by app and their texts changed in place; a row is made or dropped only when the output's
// apps change.
#pragma once

#include <MixOutputStatus.h>

#include <QWidget>

#include <string>
#include <unordered_map>
#include <vector>

class QVBoxLayout;

namespace router {

class Button;
class RouterModel;
class TextLabel;

class AppTargets : public QWidget {
    Q_OBJECT

public:
    explicit AppTargets(RouterModel& model, QWidget* parent = nullptr);

    void refresh(const audiocore::MixOutputStatus& output);

    // What is shown, for the window's tests: one text per app the output feeds, then the others line,
    // the line shown while no app hears the device, and the default input's line or its button.
    std::vector<TextLabel*> targetTexts() const;
    TextLabel* othersText() const { return others_; }
    TextLabel* noneText() const { return none_; }
    TextLabel* defaultInputText() const { return defaultText_; }
    Button* makeDefaultButton() const { return makeDefault_; }

private:
    class Row;

    void setRows(const std::vector<std::string>& bundleIDs);

    RouterModel& model_;
    QVBoxLayout* rowsLayout_;
    std::unordered_map<std::string, Row*> rowsByApp_;
    std::vector<Row*> rows_; // in the order shown
    TextLabel* others_;
    TextLabel* none_;
    TextLabel* defaultText_;
    Button* makeDefault_;
    std::string uid_; // of the device the button makes the default
};

} // namespace router
