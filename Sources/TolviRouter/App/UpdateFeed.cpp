/*
 * Turns version text into comparable numbers and checks the feed's JSON in the order version,
 * notes, download. The first rule that fails sets `error` and ends the parse.
 */
#include "UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace shell {

std::optional<Version> Version::parse(const QString& text) {
    const QStringList parts = text.split(u'.');
    // Four parts at most. An empty text splits into one empty part, which the loop below rejects.
    if (parts.size() > 4)
        return std::nullopt;
    Version v;
    for (const QString& part : parts) {
        bool ok = false;
        // Digits only: no signs, spaces or hex that toULong would take.
        if (part.isEmpty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // The nine-digit limit keeps every part below 1,000,000,000, so it fits an unsigned long
        // and toULong cannot overflow.
        v.parts_.push_back(part.toULong(&ok));
        if (!ok)
            return std::nullopt;
    }
    return v;
}

int Version::compare(const Version& a, const Version& b) {
    // Walks the longer list and counts a part past the end of the shorter as 0. So 1.2 and 1.2.0
    // compare equal, and 1.10 is newer than 1.9 because 10 > 9.
    const size_t n = std::max(a.parts_.size(), b.parts_.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned long x = i < a.parts_.size() ? a.parts_[i] : 0;
        const unsigned long y = i < b.parts_.size() ? b.parts_[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace UpdateFeed {

std::optional<UpdateItem> parse(const QByteArray& document, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
        error = QStringLiteral("The update information is not readable.");
        return std::nullopt;
    }
    const QJsonObject feed = json.object();
    UpdateItem item;
    item.version = feed.value(u"version").toString();
    // A missing or non-string "version" reads as an empty text, which Version::parse rejects.
    if (!Version::parse(item.version)) {
        error = QStringLiteral("The update information names no valid version.");
        return std::nullopt;
    }
    const QJsonValue notes = feed.value(u"notes");
    // A missing or null "notes" reads as an empty text, and the window then shows no notes.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) {
        error = QStringLiteral("The update information is not readable.");
        return std::nullopt;
    }
    item.notes = notes.toString();
    // Only a web address is ever offered to open: the feed must not make the program open a file or
    // start another program.
    item.download = QUrl(feed.value(u"download").toString(), QUrl::StrictMode);
    const QString scheme = item.download.scheme();
    // A missing "download" gives an empty, invalid address, so it fails here too.
    if (!item.download.isValid() || item.download.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        error = QStringLiteral("The update information names no download address.");
        return std::nullopt;
    }
    return item;
}

} // namespace UpdateFeed

} // namespace shell
