// The program's software updater: when asked, it fetches the update feed (see UpdateFeed), compares the
// newest version with this one and has its user driver show the result: the new version with its
// notes and a link to the download, that this version is the newest, or why the check failed. It
// installs nothing, and its request tells users apart by nothing: a plain GET of the feed's address
// with no cookies, no query added and a User-Agent that names only the program.
//
// One check runs at a time; asking again while a check runs or its result is shown brings that to the
// front. The user driver's delegate hears when an update is about to be shown and when a check's
// session ends (after the user dismissed what it showed).
//
// Main thread only.
#pragma once

#include "UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace shell {

// The three answers the program gives the updater.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // An update is about to be shown.
    virtual void standardUserDriverWillHandleShowingUpdate(const UpdateItem& update) = 0;
    // A check's session ends: what it showed was dismissed, or it showed nothing.
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// What the user sees of a check. Each show calls `dismissed` once, when the user closes it.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& update, const QString& currentVersion,
                                 std::function<void()> dismissed) = 0;
    virtual void showUpToDate(const QString& currentVersion, std::function<void()> dismissed) = 0;
    virtual void showError(const QString& reason, std::function<void()> dismissed) = 0;
    // Brings what is shown now to the front.
    virtual void bringToFront() = 0;
};

class UpdateController : public QObject {
    Q_OBJECT

public:
    // `delegate` must outlive the controller. Without a driver the standard windows are shown.
    UpdateController(QUrl feed, QString currentVersion, UpdateUserDriverDelegate* delegate,
                     std::unique_ptr<UpdateUserDriver> driver = nullptr, QObject* parent = nullptr);
    ~UpdateController() override;

    // Readies the updater. Checks run only when the user asks: nothing is fetched in the background.
    void startUpdater();
    // The menu's "Check for Updates…".
    void checkForUpdates();
    bool sessionInProgress() const { return inSession_; }

    const QUrl& feed() const { return feed_; }
    // How long a check may take before it fails (15 s unless changed).
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

signals:
    void sessionFinished();

private:
    void finished(QNetworkReply* reply);
    void show(const std::function<void(std::function<void()>)>& what);
    QString reason(QNetworkReply* reply) const;

    const QUrl feed_;
    const QString currentVersion_;
    UpdateUserDriverDelegate* const delegate_;
    std::unique_ptr<UpdateUserDriver> driver_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    std::chrono::milliseconds timeout_{15000};
    bool inSession_ = false;
    bool tooLarge_ = false;
    bool destroying_ = false;
};

} // namespace shell
