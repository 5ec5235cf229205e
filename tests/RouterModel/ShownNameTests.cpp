// Names from devices, apps and worlds as the window and the messages show them: on one line, with what
// cannot be shown marked, and unable to turn the text around them.
#include "ShownName.h"

#include <gtest/gtest.h>

#include <string>

using router::shownName;

namespace {

const QString fsi = QStringLiteral("\u2068");
const QString pdi = QStringLiteral("\u2069");
const QString bad = QStringLiteral("\uFFFD");

QString isolated(const QString& text) {
    return fsi + text + pdi;
}

// Shows the characters of a text by their code, so that a failure tells invisible ones apart.
std::string codes(const QString& text) {
    std::string out;
    for (QChar c : text)
        out += (c.unicode() < 0x20 || c.unicode() > 0x7E
                    ? "<U+" + QString::number(c.unicode(), 16).toStdString() + ">"
                    : std::string(1, static_cast<char>(c.unicode())));
    return out;
}

TEST(ShownName, HostileNamesShowOnOneLineWithWhatTheyHoldMarkedAndTheirDirectionIsolated) {
    struct Case {
        const char* what;
        std::string name;
        QString shown;
    };
    const Case cases[] = {
        {"a plain name", "USB Headset", QStringLiteral("USB Headset")},
        {"punctuation and digits", "Mic (2) #3 – “Studio”", QStringLiteral("Mic (2) #3 – “Studio”")},
        {"an RLO left open turns nothing", "\u202Eevil", bad + "evil"},
        {"an RLO closed by PDF turns nothing either", "\u202Eevil\u202C", bad + "evil" + bad},
        {"an LRO", "\u202Dx\u202C", bad + "x" + bad},
        {"LRE and PDF paired", "a\u202Ab\u202Cc", isolated(QStringLiteral("a\u202Ab\u202Cc"))},
        {"a PDF that closes nothing", "a\u202Cb", "a" + bad + "b"},
        {"an LRE left open", "a\u202Ab", "a" + bad + "b"},
        {"a PDI that closes nothing and an FSI left open", "\u2069x\u2068", bad + "x" + bad},
        {"an RLO left open inside an isolate", "\u2067\u202Eab\u2069",
         isolated(QStringLiteral("\u2067") + bad + QStringLiteral("ab\u2069"))},
        {"a PDF cannot close past an isolate", "\u202A\u2066x\u202C\u2069\u202C",
         isolated(QStringLiteral("\u202A\u2066x") + bad + QStringLiteral("\u2069\u202C"))},
        {"a newline", "Line one\nLine two", "Line one" + bad + "Line two"},
        {"CR LF", "A\r\nB", "A" + bad + bad + "B"},
        {"a tab", "A\tB", "A" + bad + "B"},
        {"ESC sequences", "\x1b[31mRed\x1b[0m\x1b]0;title\x07",
         bad + "[31mRed" + bad + "[0m" + bad + "]0;title" + bad},
        {"a NUL", std::string("Mic\0One", 7), "Mic" + bad + "One"},
        {"DEL and C1 controls (NEL, CSI)",
         "a\x7f"
         "b\u0085c\u009b",
         "a" + bad + "b" + bad + "c" + bad},
        {"line and paragraph separators", "a\u2028b\u2029c", "a" + bad + "b" + bad + "c"},
        {"bytes that are not UTF-8",
         "a\xff"
         "b",
         "a" + bad + "b"},
        {"a right-to-left name", "\u05E9\u05DC\u05D5\u05DD",
         isolated(QStringLiteral("\u05E9\u05DC\u05D5\u05DD"))},
        {"Arabic digits", "Mic \u0661", isolated(QStringLiteral("Mic \u0661"))},
        {"a right-to-left mark", "Mic\u200F", isolated(QStringLiteral("Mic\u200F"))},
        {"a right-to-left letter beyond the BMP", "Mic \U00010800",
         isolated(QStringLiteral("Mic \U00010800"))},
        {"a left-to-right mark turns nothing", "Mic\u200E", QStringLiteral("Mic\u200E")},
        {"an emoji", "Podcast \U0001F399\uFE0F", QStringLiteral("Podcast \U0001F399\uFE0F")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = shownName(c.name);
        EXPECT_EQ(shown, c.shown) << codes(shown) << " instead of " << codes(c.shown);
    }
}

// A name shown once shows the same again; a text made of shown names is isolated as a whole on top of
// each name's own isolate, so that neither the list nor a name in it turns the other.
TEST(ShownName, AShownNameShowsTheSameAgainAndAListOfThemKeepsEachOnesIsolate) {
    for (const std::string& name : {std::string("USB Headset"), std::string("\u05E9\u05DC\u05D5\u05DD Mic\n"),
                                    std::string("\u202Eevil"), std::string("\u2067a\u2069")}) {
        const QString once = shownName(name);
        EXPECT_EQ(shownName(once.toStdString()), once) << codes(once);
    }
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const std::string list = shownName(hebrew.toStdString()).toStdString() + ", Music";
    EXPECT_EQ(shownName(list), isolated(isolated(hebrew) + ", Music"));
}

// A very long name comes through whole, however many controls it holds, and every one of them is
// replaced: nesting 50,000 deep or closing 50,000 times over takes one walk, not one per character.
TEST(ShownName, AVeryLongNameIsKeptWholeAndItsControlsAreAllReplaced) {
    const std::string plain(1 << 20, 'a');
    EXPECT_EQ(shownName(plain), QString(1 << 20, QLatin1Char('a')));

    std::string nested, closers;
    for (int i = 0; i < 50'000; ++i) {
        nested += "\u202A"
                  "x";
        closers += "\u2069";
    }
    const QString shown = shownName(nested + closers);
    EXPECT_EQ(shown.size(), 150'000);
    EXPECT_EQ(shown.count(bad), 100'000) << "every embedding left open and every PDI that closes nothing";
    EXPECT_FALSE(shown.startsWith(fsi)) << "nothing that can turn is left";

    std::string isolates;
    for (int i = 0; i < 50'000; ++i)
        isolates += "\u2066\u202A";
    isolates += closers;
    const QString closed = shownName(isolates);
    EXPECT_EQ(closed.count(QChar(0x2066)), 50'000) << "every isolate is closed by a PDI";
    EXPECT_EQ(closed.count(bad), 50'000) << "the embeddings inside them are not";
}

} // namespace
