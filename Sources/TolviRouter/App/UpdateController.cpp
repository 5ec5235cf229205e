/*
 * Checks an update feed over the network and shows the outcome through a driver, an UpdateWindow
 * unless another is handed in. checkForUpdates starts at most one session at a time; finished
 * parses the reply, compares the versions and chooses what the driver shows; show hands the driver
 * a callback that ends the session once, telling the delegate and emitting sessionFinished.
 */
#include "UpdateController.h"

#include "ShellTexts.h"
#include "UpdateWindow.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace shell {

UpdateController::UpdateController(QUrl feed, QString currentVersion, UpdateUserDriverDelegate* delegate,
                                   std::unique_ptr<UpdateUserDriver> driver, QObject* parent)
    : QObject(parent)
    , feed_(std::move(feed))
    , currentVersion_(std::move(currentVersion))
    , delegate_(delegate)
    , driver_(driver ? std::move(driver) : std::make_unique<UpdateWindow>()) {}

UpdateController::~UpdateController() {
    // Closing what is shown ends no session now: the delegate may be going away too.
    destroying_ = true;
    // Disconnecting keeps a reply still in flight from calling finished on a controller that is
    // being destroyed.
    if (reply_)
        reply_->disconnect(this);
    // The driver is reset here, while the other members still exist, so a callback it fires while
    // closing reads valid state.
    driver_.reset();
}

void UpdateController::startUpdater() {
    if (network_)
        return;
    network_ = new QNetworkAccessManager(this);
    // No cookie is kept or sent, and nothing is cached between checks.
    network_->setCookieJar(nullptr);
}

void UpdateController::checkForUpdates() {
    startUpdater();
    // A check during a session sends no request and only brings forward what the driver shows.
    if (inSession_) {
        driver_->bringToFront();
        return;
    }
    inSession_ = true;
    // The flag is reset for each session, because finished reads it to tell an oversized feed from
    // a network error.
    tooLarge_ = false;
    QNetworkRequest request(feed_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromUtf8(ShellTexts::appName.data()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed, but not from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // Once the bytes received or the announced total exceed UpdateFeed::maximumSize, the
        // transfer is aborted; the abort still ends in finished.
        if (received > UpdateFeed::maximumSize || total > UpdateFeed::maximumSize) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void UpdateController::finished(QNetworkReply* reply) {
    reply->deleteLater();
    QString error;
    std::optional<UpdateItem> item;
    if (reply->error() != QNetworkReply::NoError || tooLarge_)
        error = reason(reply);
    else
        item = UpdateFeed::parse(reply->readAll(), error);
    const auto current = Version::parse(currentVersion_);
    // Only a strictly newer feed version counts: with 1.2 running, 1.3 shows the update, while 1.2
    // or 1.1 shows up to date. A current version that does not parse also shows up to date.
    if (item && current && *current < *Version::parse(item->version)) {
        delegate_->standardUserDriverWillHandleShowingUpdate(*item);
        show([this, item](auto dismissed) { driver_->showUpdateFound(*item, currentVersion_, dismissed); });
    } else if (item) {
        show([this](auto dismissed) { driver_->showUpToDate(currentVersion_, dismissed); });
    } else {
        show([this, error](auto dismissed) { driver_->showError(error, dismissed); });
    }
}

void UpdateController::show(const std::function<void(std::function<void()>)>& what) {
    QPointer<UpdateController> self(this);
    // done makes the callback act only once, however often the driver calls it.
    auto done = std::make_shared<bool>(false);
    what([self, done] {
        if (!self || self->destroying_ || *done)
            return;
        *done = true;
        self->inSession_ = false;
        self->delegate_->standardUserDriverWillFinishUpdateSession();
        emit self->sessionFinished();
    });
}

QString UpdateController::reason(QNetworkReply* reply) const {
    // An oversized download that was aborted is reported as unreadable, not as the cancellation
    // that the abort causes.
    if (tooLarge_)
        return QStringLiteral("The update information is not readable.");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The update server did not answer in time. Try again later.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("The update server cannot be reached. Check the internet connection and try "
                              "again.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The update server's identity could not be verified.");
    default:
        // Other errors with an HTTP status of 400 or more, such as 404, name that status; the rest
        // carry Qt's own error text.
        if (status >= 400)
            return QStringLiteral("The update server answered with an error (HTTP %1). Try again later.")
                .arg(status);
        return QStringLiteral("The update check failed: %1").arg(reply->errorString());
    }
}

} // namespace shell
