#include "Sheets/SheetPresenter.h"

#include "Sheets/AddSourceSheet.h"
#include "Sheets/NameDeviceSheet.h"
#include "Sheets/SheetBackdrop.h"
#include "Sheets/SheetRequests.h"
#include "Sheets/WelcomeGuide.h"

#include <Preferences.h>
#include <RouterModel.h>
#include <VirtualDevices.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <Dispatch/Dispatch.h>

#include <cstdint>

#include <string>

namespace router {

namespace {

// The window while the model carries out a name: a busy cursor, and a sheet that takes no input and is
// drawn so before the main thread waits. Input that the user gave meanwhile reaches the window system
// anyway; it is let through while the backdrop still covers the window and the sheet takes nothing, so
// that a click made during the wait does not land on the window once the sheet has gone.
class Busy {
public:
    explicit Busy(NameDeviceSheet& sheet)
        : sheet_(&sheet) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        sheet.setBusy(true);
    }
    ~Busy() {
        QCoreApplication::processEvents();
        if (sheet_)
            sheet_->setBusy(false);
        QGuiApplication::restoreOverrideCursor();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QPointer<NameDeviceSheet> sheet_;
};

} // namespace

SheetPresenter::SheetPresenter(QWidget& content, SheetRequests& requests, RouterModel& model)
    : QObject(&content)
    , content_(content)
    , requests_(requests)
    , model_(model)
    , backdrop_(new SheetBackdrop(content)) {
    content_.installEventFilter(this);
    connect(&requests_, &SheetRequests::namingDeviceChanged, this, &SheetPresenter::update);
    connect(&requests_, &SheetRequests::addingSourceChanged, this, &SheetPresenter::update);
    connect(&requests_, &SheetRequests::showingGuideChanged, this, &SheetPresenter::update);
    renameObservation_ = foundation::NotificationCenter::defaultCenter().observe(
        renameVirtualDeviceNotification,
        [this](const foundation::Notification& notification) { renameRequested(notification); });
}

WelcomeGuide* SheetPresenter::guide() const {
    return qobject_cast<WelcomeGuide*>(sheet_.data());
}

NameDeviceSheet* SheetPresenter::namingSheet() const {
    return qobject_cast<NameDeviceSheet*>(sheet_.data());
}

AddSourceSheet* SheetPresenter::addSourceSheet() const {
    return qobject_cast<AddSourceSheet*>(sheet_.data());
}

bool SheetPresenter::eventFilter(QObject* watched, QEvent* event) {
    // Shown by the program (opening the window), not by the window system giving back a minimised
    // window: only the first is the content coming on screen.
    if (watched == &content_ && !event->spontaneous() && event->type() == QEvent::Show)
        contentShown();
    return QObject::eventFilter(watched, event);
}

void SheetPresenter::contentShown() {
    if (qEnvironmentVariableIsSet(showAddVariable))
        requests_.setAddingSource(true);
    if (qEnvironmentVariableIsSet(showGuideVariable) || !model_.preferences().sawWelcomeGuide())
        askForGuideSoon();
    // The window is being shown as this arrives; a sheet is attached once it is on screen.
    QTimer::singleShot(0, this, &SheetPresenter::update);
}

void SheetPresenter::askForGuideSoon() {
    // On the main queue's clock, as the model's saves: a later request replaces this one, and a guide
    // finished meanwhile cancels it.
    const std::uint64_t due = ++guideRequests_;
    guideDue_ = due;
    QPointer<SheetPresenter> self(this);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, std::int64_t(guideDelayMs) * 1'000'000),
                   dispatch_get_main_queue(), [self, due] {
                       if (!self || self->guideDue_ != due)
                           return;
                       self->guideDue_ = 0;
                       self->requests_.setShowingGuide(true);
                   });
}

bool SheetPresenter::stillAsked() const {
    switch (kind_) {
    case Kind::naming: {
        const auto& naming = requests_.namingDevice();
        const auto* sheet = namingSheet();
        return naming && sheet && naming->id == sheet->naming().id;
    }
    case Kind::adding:
        return requests_.addingSource();
    case Kind::guide:
        return requests_.showingGuide();
    }
    return false;
}

void SheetPresenter::update() {
    if (sheet_ && !stillAsked())
        close();
    if (sheet_ || !content_.isVisible())
        return;
    QWidget* parent = backdrop_;
    if (const auto& naming = requests_.namingDevice()) {
        const auto id = naming->id;
        auto* sheet = new NameDeviceSheet(
            *naming,
            [this](const QString& name) {
                if (NameDeviceSheet* shown = namingSheet())
                    answerNaming(*shown, name);
            },
            [this, id] {
                if (requests_.namingDevice() && requests_.namingDevice()->id == id)
                    requests_.setNamingDevice(std::nullopt);
            },
            parent);
        present(sheet, Kind::naming);
    } else if (requests_.addingSource()) {
        present(new AddSourceSheet(
                    model_, [this] { requests_.setAddingSource(false); }, parent),
                Kind::adding);
    } else if (requests_.showingGuide()) {
        present(new WelcomeGuide(
                    model_,
                    [this] {
                        // A request still due from the content coming on screen (the window opened
                        // again just now) is answered too: finished is finished.
                        guideDue_ = 0;
                        requests_.setShowingGuide(false);
                        model_.preferences().setSawWelcomeGuide(true);
                    },
                    parent),
                Kind::guide);
    }
}

void SheetPresenter::present(Sheet* sheet, Kind kind) {
    sheet_ = sheet;
    kind_ = kind;
    backdrop_->present(*sheet);
}

void SheetPresenter::close() {
    if (!sheet_)
        return;
    Sheet* sheet = sheet_;
    sheet_ = nullptr;
    backdrop_->dismiss();
    sheet->hide();
    // Later: the sheet may be the one whose button is being handled.
    sheet->deleteLater();
}

void SheetPresenter::answerNaming(NameDeviceSheet& sheet, const QString& name) {
    const DeviceNaming naming = sheet.naming();
    {
        const Busy busy(sheet);
        if (naming.uid)
            model_.renameVirtualDevice(naming.uid->toStdString(), name.toStdString());
        else
            model_.createVirtualDevice(name.toStdString());
    }
    // Refused or not, the answer is given: the model's message says what went wrong.
    if (requests_.namingDevice() && requests_.namingDevice()->id == naming.id)
        requests_.setNamingDevice(std::nullopt);
}

void SheetPresenter::renameRequested(const foundation::Notification& notification) {
    // Only a string names a device; anything else (no object, a number) asks for nothing.
    const std::optional<std::string> text = notification.objectString();
    if (!text)
        return;
    const std::optional<QString> uid = QString::fromStdString(*text);
    DeviceNaming naming;
    naming.uid = uid;
    // The field starts with the name as a rename would store it: a name that the driver's storage holds
    // with controls in it shows cleaned, not turned around, and confirming it stores what was shown.
    naming.name = QString::fromStdString(
        audiocore::VirtualDevices::cleanName(model_.virtualDeviceName(uid->toStdString())));
    requests_.setNamingDevice(std::move(naming));
}

} // namespace router
