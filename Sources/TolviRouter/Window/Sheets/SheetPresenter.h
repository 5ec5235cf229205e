// Presents the window's three sheets inside the window, over its dimmed content (see SheetBackdrop): the
// naming sheet while a naming request is set, the add-input sheet while an input is being added, and the
// welcome guide while it is asked for. It watches the window's SheetRequests, shows one sheet at a time
// (a request that comes while another sheet is up waits for it to close), closes a sheet as soon as its
// request ends, and ends the requests through the sheets' own actions:
//
// - naming: done carries the name out through the model (rename for a request with a UID, create
//   otherwise), then clears the request; cancel clears it. While the model works (a new device may take
//   up to 3 s to appear) the sheet stays up, disabled, under a busy cursor;
// - adding an input: "Done" clears the request;
// - the guide: "Get started" clears the request, then stores that the guide was seen.
//
// A sheet is part of the window: it stays while the window is closed or minimised and is there again
// when the window comes back. A request made while the window is closed is shown when it opens.
//
// Each time the content comes on screen: "TOLVI_ROUTER_SHOW_ADD" in the environment (any value, even an
// empty one) asks for the add-input sheet at once, and the guide is asked for 0.3 s later while
// "TOLVI_ROUTER_SHOW_GUIDE" is in the environment or the guide has never been finished.
//
// It also turns the in-process notification "TOLVIRouterRenameVirtualDevice" into a rename request when
// the notification's object is a string (std::string or QString) holding the device's UID; any other
// object, or none, is ignored.
//
// Main thread only.
#pragma once

#include "Sheets/WindowNotifications.h"

#include "Sheets/Sheet.h"
#include <Foundation/NotificationCenter.h>

#include <QObject>
#include <QPointer>

#include <cstdint>

class QWidget;

namespace router {

class AddSourceSheet;
class NameDeviceSheet;
class RouterModel;
class SheetBackdrop;
class SheetRequests;
class WelcomeGuide;

class SheetPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr int guideDelayMs = 300;
    static constexpr const char* showAddVariable = "TOLVI_ROUTER_SHOW_ADD";
    static constexpr const char* showGuideVariable = "TOLVI_ROUTER_SHOW_GUIDE";

    // Presents the sheets over `content`'s window for `requests`; lives as long as `content`, whose child
    // it becomes.
    SheetPresenter(QWidget& content, SheetRequests& requests, RouterModel& model);

    // The sheet on show, if any.
    Sheet* presented() const { return sheet_; }
    WelcomeGuide* guide() const;
    NameDeviceSheet* namingSheet() const;
    AddSourceSheet* addSourceSheet() const;
    // The dimmed layer the sheets are shown on.
    SheetBackdrop& backdrop() const { return *backdrop_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { naming, adding, guide };

    void contentShown();
    // Closes a sheet whose request has ended, and presents the next one asked for.
    void update();
    void present(Sheet* sheet, Kind kind);
    void close();
    bool stillAsked() const;
    void answerNaming(NameDeviceSheet& sheet, const QString& name);
    void renameRequested(const foundation::Notification& notification);
    // Asks for the guide guideDelayMs from now.
    void askForGuideSoon();

    QWidget& content_;
    SheetRequests& requests_;
    RouterModel& model_;
    SheetBackdrop* backdrop_;
    // The guide's delayed request after the content came on screen: the number of the one pending (0:
    // none), and of the last made.
    std::uint64_t guideDue_ = 0;
    std::uint64_t guideRequests_ = 0;
    QPointer<Sheet> sheet_;
    Kind kind_ = Kind::guide;
    foundation::NotificationCenter::Observation renameObservation_;
};

} // namespace router
