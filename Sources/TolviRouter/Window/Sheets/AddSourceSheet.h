// The sheet in which the user adds inputs: input devices, everything the computer plays, single running
// apps and the test tone, in three sections of one list. It stays open while the user adds as many as
// wanted and closes with "Done" (also Return). It keeps no state: its entries follow the model's
// published lists, so an entry that has been added leaves its section with the model's next snapshot,
// and apps that start or quit while it is open come and go.
#pragma once

#include "Sheets/ChoiceRow.h"
#include "Sheets/Sheet.h"

#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace router {

class Button;
class RouterModel;
class TextLabel;

class AddSourceSheet : public Sheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 540;

    enum class Section { inputs, apps, other };

    // `dismiss` is what "Done" does: it clears the window's request for the sheet.
    AddSourceSheet(RouterModel& model, std::function<void()> dismiss, QWidget* parent = nullptr);

    // What a section shows now: its rows in order, or its text when it has one instead (else empty).
    std::vector<ChoiceRow*> rows(Section section) const;
    QString note(Section section) const;
    Button* doneButton() const { return done_; }

private:
    struct Entry {
        QString key; // the entry's identity in its section: a device, an app, or a fixed name
        ChoiceRow::Choice choice;
        std::function<void()> add;
        bool once = true; // an entry that leaves the list once added takes one press per snapshot
    };
    struct SectionView {
        TextLabel* note = nullptr;
        QVBoxLayout* rows = nullptr;
        std::map<QString, ChoiceRow*> byKey;
        std::vector<QString> order;
        std::vector<std::pair<QString, ChoiceRow::Choice>> shown;
    };

    QWidget* section(SectionView& view, const QString& heading);
    // Brings every section up to date with the model's published state.
    void refresh();
    void fill(SectionView& view, const QString& note, std::vector<Entry> entries);
    // A press on "Add" of an entry that leaves the list once added: its button rests until the model
    // publishes the engine's next snapshot, so a double click adds it once.
    void pressed(const QString& key, const std::function<void()>& add);

    RouterModel& model_;
    std::function<void()> dismiss_;
    SectionView sections_[3];
    std::vector<QString> resting_; // keys whose "Add" waits for the next snapshot
    Button* done_;
};

} // namespace router
