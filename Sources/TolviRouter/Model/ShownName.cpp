#include "ShownName.h"

#include <vector>

namespace router {

namespace {

constexpr char16_t replacement = u'\uFFFD';
constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';
constexpr char16_t popDirectionalFormatting = u'\u202C';

// Characters that break a line or steer a terminal rather than show.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// LRE and RLE, which PDF closes.
bool opensEmbedding(char16_t c) {
    return c == 0x202A || c == 0x202B;
}

// LRO and RLO, which show letters in the order they force, not the order they are read in.
bool isOverride(char16_t c) {
    return c == 0x202D || c == 0x202E;
}

// LRI, RLI and FSI, which PDI closes.
bool opensIsolate(char16_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

// Replaces every control, every override and every embedding or isolate that the name does not close
// itself, as the bidi algorithm pairs them: a PDF closes the innermost embedding unless an isolate is
// opened inside it; a PDI closes the innermost isolate, and with it every embedding opened inside that
// isolate, which no PDF closed and so count as unclosed. The PDF of a replaced override closes nothing.
// Returns whether the whole text is one first-strong isolate already: a shown name shown again.
bool replaceUnpaired(QString& text) {
    bool wholeIsolated = false;
    std::vector<qsizetype> open; // positions of the embeddings and isolates open so far, innermost last
    std::size_t isolatesOpen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isControl(c) || isOverride(c)) {
            text[i] = replacement;
        } else if (opensEmbedding(c) || opensIsolate(c)) {
            open.push_back(i);
            isolatesOpen += opensIsolate(c) ? 1 : 0;
        } else if (c == popDirectionalFormatting) {
            if (!open.empty() && opensEmbedding(text[open.back()].unicode()))
                open.pop_back();
            else
                text[i] = replacement;
        } else if (c == popDirectionalIsolate) {
            if (isolatesOpen == 0) {
                text[i] = replacement;
                continue;
            }
            // Every position passed here leaves the list: the whole walk stays linear.
            while (!opensIsolate(text[open.back()].unicode())) {
                text[open.back()] = replacement;
                open.pop_back();
            }
            wholeIsolated = open.back() == 0 && i == text.size() - 1 && text[0] == QChar(firstStrongIsolate);
            open.pop_back();
            --isolatesOpen;
        }
    }
    for (qsizetype at : open)
        text[at] = replacement;
    return wholeIsolated;
}

// Whether the text holds a character that can set or change the direction of text: right-to-left
// letters, Arabic digits, the bidi controls and the right-to-left marks.
bool canTurn(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString shownName(std::string_view name) {
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const bool isolated = replaceUnpaired(text);
    if (!isolated && canTurn(text))
        return QChar(firstStrongIsolate) + text + QChar(popDirectionalIsolate);
    return text;
}

} // namespace router
