// The sheet that names a new virtual device or renames one: a title and an explanation that say which,
// a text field that opens holding the proposed or current name, and Cancel (also Escape) and "Create" or
// "Rename" (also Return), which stays disabled while the name is blank.
//
// The sheet answers with the trimmed name and never closes itself: whoever presented it carries the
// answer out and closes it. While that takes a moment (a new device can take up to 3 s to appear), the
// presenter marks the sheet busy: its controls are disabled and drawn so before the wait begins.
#pragma once

#include "Sheets/DeviceNaming.h"
#include "Sheets/Sheet.h"

#include <functional>

namespace router {

class Button;
class TextField;

class NameDeviceSheet : public Sheet {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    NameDeviceSheet(DeviceNaming naming, std::function<void(const QString&)> done,
                    std::function<void()> cancel, QWidget* parent = nullptr);

    const DeviceNaming& naming() const { return naming_; }
    // Hands the trimmed name to `done`, unless it is empty.
    void submit();
    // Disables every control (or enables them again) and draws the sheet at once, so that it shows
    // before the main thread waits.
    void setBusy(bool busy);

    // `name` without the spaces and tabs (any Unicode space) at either end; line breaks are kept.
    static QString trimmed(const QString& name);

    TextField* field() const { return field_; }
    Button* confirmButton() const { return confirm_; }
    Button* cancelButton() const { return cancelButton_; }

protected:
    void cancel() override;
    QWidget* preferredFocus() override;
    void showEvent(QShowEvent* event) override;

private:
    void nameChanged();

    DeviceNaming naming_;
    std::function<void(const QString&)> done_;
    std::function<void()> cancel_;
    TextField* field_;
    Button* cancelButton_;
    Button* confirm_;
};

} // namespace router
