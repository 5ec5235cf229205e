#include "Sheets/NameDeviceSheet.h"

#include "Controls/Button.h"
#include "Controls/TextField.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace router {

namespace {

// Spaces and tabs: the characters a name loses at its ends. Line breaks are not among them.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

NameDeviceSheet::NameDeviceSheet(DeviceNaming naming, std::function<void(const QString&)> done,
                                 std::function<void()> cancel, QWidget* parent)
    : Sheet(QSize(kWidth, 0), parent)
    , naming_(std::move(naming))
    , done_(std::move(done))
    , cancel_(std::move(cancel))
    , field_(new TextField)
    , cancelButton_(new Button("Cancel"))
    , confirm_(new Button(naming_.uid ? "Rename" : "Create")) {
    const bool renaming = naming_.uid.has_value();
    const QString title = renaming ? "Rename virtual device" : "New virtual device";
    setAccessibleName(title);
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(20, 20, 20, 20);
    sheet->setSpacing(12);
    sheet->addWidget(new TextLabel(title, Theme::font(15, QFont::Bold)));
    auto* explanation =
        new TextLabel(renaming ? "Apps that use it keep using it under the new name."
                               : "Other apps will see it as a microphone with this name. Choose "
                                 "it in Zoom, OBS or any app, and send it a mix of its own.",
                      Theme::callout(), Theme::Tone::secondary);
    explanation->setWordWrap(true);
    sheet->addWidget(explanation);

    field_->setPlaceholderText("Name");
    field_->setAccessibleName("Name");
    field_->setText(naming_.name);
    connect(field_, &QLineEdit::textChanged, this, &NameDeviceSheet::nameChanged);
    sheet->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    connect(cancelButton_, &QPushButton::clicked, this, &NameDeviceSheet::cancel);
    buttons->addWidget(cancelButton_);
    // The default button: Return anywhere in the sheet, the field included, confirms once.
    confirm_->setDefault(true);
    connect(confirm_, &QPushButton::clicked, this, &NameDeviceSheet::submit);
    buttons->addWidget(confirm_);
    // Both buttons as wide as the wider one, as a desktop's dialogs line them up.
    const int width = std::max({cancelButton_->sizeHint().width(), confirm_->sizeHint().width(), 72});
    cancelButton_->setFixedWidth(width);
    confirm_->setFixedWidth(width);
    sheet->addLayout(buttons);
    nameChanged();
}

QString NameDeviceSheet::trimmed(const QString& name) {
    qsizetype begin = 0, end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    while (end > begin && isBlank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

void NameDeviceSheet::submit() {
    const QString name = trimmed(field_->text());
    if (name.isEmpty() || !done_)
        return;
    done_(name);
}

void NameDeviceSheet::cancel() {
    if (cancel_)
        cancel_();
}

void NameDeviceSheet::nameChanged() {
    confirm_->setEnabled(!trimmed(field_->text()).isEmpty());
}

void NameDeviceSheet::setBusy(bool busy) {
    // The whole sheet, not only its controls: a disabled sheet takes no key either (the backdrop keeps
    // them from the window), so neither Escape nor Return can start a second answer while the first one
    // is carried out.
    setEnabled(!busy);
    if (busy)
        repaint();
    else
        nameChanged();
}

void NameDeviceSheet::showEvent(QShowEvent* event) {
    Sheet::showEvent(event);
    // Typing replaces the proposed name; the arrow keys keep it.
    field_->selectAll();
}

QWidget* NameDeviceSheet::preferredFocus() {
    return field_;
}

} // namespace router
