// The update feed: one small JSON document at the address the information list names, saying which
// version is the newest, what changed and where to download it.
//
//   { "version": "1.2.0", "notes": "What is new, as plain text.",
//     "download": "https://example.com/TOLVI-Router-1.2.0.pkg" }
//
// "version" (one to four dot-separated whole numbers) and "download" (an http or https address) are
// required; "notes" is optional plain text. Unknown keys are ignored, so the feed can grow.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace shell {

struct UpdateItem {
    QString version;
    QString notes;
    QUrl download;
};

class Version {
public:
    // None unless the text is one to four dot-separated whole numbers ("1", "1.2", "10.0.3").
    static std::optional<Version> parse(const QString& text);
    // Missing parts count as 0: 1.2 equals 1.2.0.
    friend bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
    friend bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

private:
    static int compare(const Version& a, const Version& b);
    std::vector<unsigned long> parts_;
};

namespace UpdateFeed {

// Feeds larger than this are not read: a feed is a few hundred bytes.
inline constexpr qint64 maximumSize = 1 << 20;

// The item of a feed; none with `error` set to the reason when the document is not a valid feed.
std::optional<UpdateItem> parse(const QByteArray& document, QString& error);

} // namespace UpdateFeed

} // namespace shell
