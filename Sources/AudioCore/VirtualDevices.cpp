/*
 * Keeps the user's virtual devices as one list property on the driver's plug-in object in the
 * audio server, and cleans the names given to them. Every change reads the whole list with list(),
 * edits it in memory and writes the whole array of uid/name dictionaries back with write().
 * create() first asks driverState(), which tells a missing or older driver from a restarting
 * server so that each gets its own message. cleanName() decodes UTF-8, turns breaks into spaces,
 * drops controls, trims white space and cuts at a count of grapheme clusters that ClusterBreaker
 * finds. waitForOutput() polls the output devices until one with a given UID appears.
 */
#include "VirtualDevices.h"

#include "AudioDevices.h"
#include "CaptureError.h"
#include "Uuid.h"

#include <CoreFoundation/CFRef.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>

namespace audiocore::VirtualDevices {

namespace {

// ---------------------------------------------------------------------------------------------------
// Name cleaning: UTF-8 decoding, white space and grapheme cluster boundaries.
// ---------------------------------------------------------------------------------------------------

struct Range {
    // Inclusive bounds; inRanges needs each table sorted by first, with no two ranges overlapping.
    char32_t first, last;
};

bool inRanges(char32_t c, const Range* begin, const Range* end) {
    // upper_bound finds the first range that starts after c, and c is inside only if the range
    // before it reaches c. For c = 0x21 in whiteSpace it stops at {0x85, 0x85}; the range before,
    // {0x20, 0x20}, ends below 0x21, so the answer is false.
    const Range* it = std::upper_bound(begin, end, c, [](char32_t v, const Range& r) { return v < r.first; });
    return it != begin && c <= std::prev(it)->last;
}

// Takes the table by reference to an array, so its length N, and with it the end pointer, comes
// from the table itself.
template <size_t N>
bool inRanges(char32_t c, const Range (&ranges)[N]) {
    return inRanges(c, ranges, ranges + N);
}

// White space and line breaks (space separators, tab to carriage return, next line).
constexpr Range whiteSpace[] = {{0x09, 0x0D},     {0x20, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},
                                {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                                {0x205F, 0x205F}, {0x3000, 0x3000}};

// Characters that never join a cluster (other controls and format characters).
constexpr Range controls[] = {{0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x61C, 0x61C},
                              {0x180E, 0x180E},   {0x200B, 0x200B},   {0x200E, 0x200F},   {0x2028, 0x202E},
                              {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3},
                              {0x1D173, 0x1D17A}, {0xE0000, 0xE001F}, {0xE0080, 0xE00FF}, {0xE01F0, 0xE0FFF}};

// Characters that attach to the one before: combining marks (enclosing, non-spacing and spacing),
// variation selectors, emoji skin-tone modifiers, tags and the zero-width non-joiner.
constexpr Range extenders[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x0816, 0x082D},   {0x0859, 0x085B},
    {0x08D3, 0x08E1},   {0x08E3, 0x0903},   {0x093A, 0x093C},   {0x093E, 0x094F},   {0x0951, 0x0957},
    {0x0962, 0x0963},   {0x0981, 0x0983},   {0x09BC, 0x09BC},   {0x09BE, 0x09CD},   {0x09D7, 0x09D7},
    {0x09E2, 0x09E3},   {0x0A01, 0x0A03},   {0x0A3C, 0x0A51},   {0x0A70, 0x0A71},   {0x0A75, 0x0A75},
    {0x0A81, 0x0A83},   {0x0ABC, 0x0ABC},   {0x0ABE, 0x0ACD},   {0x0AE2, 0x0AE3},   {0x0B01, 0x0B03},
    {0x0B3C, 0x0B3C},   {0x0B3E, 0x0B57},   {0x0B62, 0x0B63},   {0x0B82, 0x0B82},   {0x0BBE, 0x0BCD},
    {0x0BD7, 0x0BD7},   {0x0C00, 0x0C03},   {0x0C3E, 0x0C56},   {0x0C62, 0x0C63},   {0x0C81, 0x0C83},
    {0x0CBC, 0x0CBC},   {0x0CBE, 0x0CD6},   {0x0CE2, 0x0CE3},   {0x0D00, 0x0D03},   {0x0D3E, 0x0D57},
    {0x0D62, 0x0D63},   {0x0D82, 0x0D83},   {0x0DCA, 0x0DDF},   {0x0DF2, 0x0DF3},   {0x0E31, 0x0E31},
    {0x0E33, 0x0E3A},   {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},   {0x0EB3, 0x0EBC},   {0x0EC8, 0x0ECD},
    {0x0F18, 0x0F19},   {0x0F35, 0x0F35},   {0x0F37, 0x0F37},   {0x0F39, 0x0F39},   {0x0F3E, 0x0F3F},
    {0x0F71, 0x0F84},   {0x0F86, 0x0F87},   {0x0F8D, 0x0FBC},   {0x0FC6, 0x0FC6},   {0x102B, 0x103E},
    {0x1056, 0x1059},   {0x105E, 0x1060},   {0x1071, 0x1074},   {0x1082, 0x108D},   {0x109D, 0x109D},
    {0x135D, 0x135F},   {0x1712, 0x1714},   {0x1732, 0x1734},   {0x1752, 0x1753},   {0x1772, 0x1773},
    {0x17B4, 0x17D3},   {0x17DD, 0x17DD},   {0x180B, 0x180D},   {0x1885, 0x1886},   {0x18A9, 0x18A9},
    {0x1920, 0x193B},   {0x1A17, 0x1A1B},   {0x1A55, 0x1A7F},   {0x1AB0, 0x1AFF},   {0x1B00, 0x1B04},
    {0x1B34, 0x1B44},   {0x1B6B, 0x1B73},   {0x1B80, 0x1B82},   {0x1BA1, 0x1BAD},   {0x1BE6, 0x1BF3},
    {0x1C24, 0x1C37},   {0x1CD0, 0x1CD2},   {0x1CD4, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF4, 0x1CF4},
    {0x1CF7, 0x1CF9},   {0x1DC0, 0x1DFF},   {0x200C, 0x200C},   {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},
    {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},   {0x302A, 0x302F},   {0x3099, 0x309A},   {0xA66F, 0xA672},
    {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},   {0xA802, 0xA802},   {0xA806, 0xA806},
    {0xA80B, 0xA80B},   {0xA823, 0xA827},   {0xA880, 0xA881},   {0xA8B4, 0xA8C5},   {0xA8E0, 0xA8F1},
    {0xA8FF, 0xA8FF},   {0xA926, 0xA92D},   {0xA947, 0xA953},   {0xA980, 0xA983},   {0xA9B3, 0xA9C0},
    {0xA9E5, 0xA9E5},   {0xAA29, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4D},   {0xAA7C, 0xAA7C},
    {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},   {0xAABE, 0xAABF},   {0xAAC1, 0xAAC1},
    {0xAAEB, 0xAAEF},   {0xAAF5, 0xAAF6},   {0xABE3, 0xABEA},   {0xABEC, 0xABED},   {0xFB1E, 0xFB1E},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFF9E, 0xFF9F},   {0x101FD, 0x101FD}, {0x102E0, 0x102E0},
    {0x10376, 0x1037A}, {0x10A01, 0x10A0F}, {0x10A38, 0x10A3F}, {0x11000, 0x11002}, {0x11038, 0x11046},
    {0x1107F, 0x11082}, {0x110B0, 0x110BA}, {0x11100, 0x11102}, {0x11127, 0x11134}, {0x1D165, 0x1D169},
    {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244},
    {0x1E000, 0x1E02A}, {0x1E130, 0x1E136}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A},
    {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}};

// Pictographs that emoji sequences are made of.
constexpr Range pictographs[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},  {0x203C, 0x203C}, {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},  {0x21A9, 0x21AA}, {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x23CF, 0x23CF},   {0x23E9, 0x23F3},  {0x23F8, 0x23FA}, {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},  {0x25FB, 0x25FE}, {0x2600, 0x27BF},   {0x2934, 0x2935},
    {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},  {0x2B50, 0x2B50}, {0x2B55, 0x2B55},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},  {0x3299, 0x3299}, {0x1F000, 0x1F1E5}, {0x1F200, 0x1F3FA},
    {0x1F400, 0x1FAFF}, {0x1FC00, 0x1FFFD}};

// The classes that decide() compares. L, V, T, LV and LVT are the Hangul jamo and syllable shapes,
// and Other is everything no test names.
enum class Kind { Other, CR, LF, Control, Extend, ZWJ, RegionalIndicator, Pictograph, L, V, T, LV, LVT };

// Order matters: CR and LF also lie in the controls table, so they are tested first to keep their
// own kinds for the CR LF rule in decide().
Kind kindOf(char32_t c) {
    if (c == U'\r')
        return Kind::CR;
    if (c == U'\n')
        return Kind::LF;
    if (c == 0x200D)
        return Kind::ZWJ;
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return Kind::RegionalIndicator;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return Kind::L;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return Kind::V;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return Kind::T;
    // Counting from 0xAC00, every 28th syllable, starting with that one, counts as LV and the rest
    // as LVT; e.g. 0xAC00 and 0xAC1C are LV and 0xAC01 is LVT.
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Kind::LV : Kind::LVT;
    if (inRanges(c, extenders))
        return Kind::Extend;
    if (inRanges(c, controls))
        return Kind::Control;
    if (inRanges(c, pictographs))
        return Kind::Pictograph;
    return Kind::Other;
}

// Decodes UTF-8; every byte that does not start a well-formed sequence becomes U+FFFD.
std::u32string decode(std::string_view text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three and
        // 11110xxx four. A continuation byte, or 0xF8 and up, gives 0, which fails.
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text fails here, before any continuation byte past
        // the end is read.
        bool ok = length != 0 && i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            ok = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // When ok is already false, smallest[length] is never read. E.g. C0 80 decodes to 0, which
        // is below 0x80, so it yields one U+FFFD, and the lone 80 then yields another.
        ok = ok && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        out.push_back(ok ? c : 0xFFFD);
        // On failure only one byte is consumed, so the bytes after a broken lead are decoded
        // afresh as leads of their own.
        i += ok ? length : 1;
    }
    return out;
}

bool isLineBreakOrTab(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// C0 and C1 controls and DEL, and the bidi embeddings, overrides and isolates, which would turn the
// text around the name (a menu, a list, a message) as well as the name itself.
bool isStripped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Line breaks and tabs become one space each (CR LF counts once), so that the words they kept apart stay
// apart on one line; every other character that isStripped() names is removed.
std::u32string withoutControls(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // The CR of a CR LF pair is dropped, so the LF alone gives the one space; a lone CR still
        // becomes a space. E.g. "a\r\nb" gives "a b".
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')
            continue;
        if (isLineBreakOrTab(c))
            out.push_back(U' ');
        else if (!isStripped(c))
            out.push_back(c);
    }
    return out;
}

// Writes one code point as UTF-8. decode() yields only values up to U+10FFFF outside the
// surrogates (or U+FFFD), so four bytes are the most ever needed.
void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Walks a text's grapheme clusters: whether a cluster boundary lies before each character.
class ClusterBreaker {
public:
    // Must be fed every character of one text in order, because the rules read the state that the
    // previous call left. The first character always breaks and starts cluster one.
    bool breaksBefore(char32_t c) {
        const Kind kind = kindOf(c);
        // decide() runs before the state updates below, so it sees the previous character's kind,
        // emoji state and regional run. Extend keeps the Pictograph state so that skin tones and
        // selectors may sit between a pictograph and its joiner.
        const bool brk = first_ || decide(kind);
        // Emoji sequences: a pictograph, any extenders, a joiner, then the next pictograph joins.
        if (kind == Kind::Pictograph)
            emojiState_ = EmojiState::Pictograph;
        else if (kind == Kind::Extend && emojiState_ == EmojiState::Pictograph)
            emojiState_ = EmojiState::Pictograph;
        else if (kind == Kind::ZWJ && emojiState_ == EmojiState::Pictograph)
            emojiState_ = EmojiState::Joined;
        else
            emojiState_ = EmojiState::None;
        // Flags: regional indicators pair up, two by two.
        regionalRun_ = kind == Kind::RegionalIndicator ? (brk ? 1 : regionalRun_ + 1) : 0;
        // previous_ is updated only after decide() has used the old value.
        previous_ = kind;
        first_ = false;
        return brk;
    }

private:
    enum class EmojiState { None, Pictograph, Joined };

    // The rules are tried in order and the first match wins: CR LF stays together, then a control
    // breaks on either side, before any joining rule gets a say.
    bool decide(Kind next) const {
        const Kind prev = previous_;
        if (prev == Kind::CR && next == Kind::LF)
            return false;
        if (prev == Kind::CR || prev == Kind::LF || prev == Kind::Control)
            return true;
        if (next == Kind::CR || next == Kind::LF || next == Kind::Control)
            return true;
        // Hangul syllables built of jamo.
        if (prev == Kind::L && (next == Kind::L || next == Kind::V || next == Kind::LV || next == Kind::LVT))
            return false;
        if ((prev == Kind::LV || prev == Kind::V) && (next == Kind::V || next == Kind::T))
            return false;
        if ((prev == Kind::LVT || prev == Kind::T) && next == Kind::T)
            return false;
        // Extenders and joiners attach to whatever comes before, except after a control, which the
        // rules above have already split off.
        if (next == Kind::Extend || next == Kind::ZWJ)
            return false;
        // emojiState_ still holds the state after the joiner, so Joined means a pictograph, any
        // extenders, then ZWJ. A pictograph, U+200D and a pictograph form one cluster; a letter,
        // U+200D and a pictograph break before the second pictograph.
        if (next == Kind::Pictograph && prev == Kind::ZWJ && emojiState_ == EmojiState::Joined)
            return false;
        // Four regional indicators in a row: the first breaks (run 1), the second joins because
        // the run is odd (run 2), the third breaks (run 1) and the fourth joins, giving two flags.
        if (prev == Kind::RegionalIndicator && next == Kind::RegionalIndicator && regionalRun_ % 2 == 1)
            return false;
        return true;
    }

    // first_ makes the first character break whatever the placeholder previous_ would say.
    bool first_ = true;
    Kind previous_ = Kind::Other;
    EmojiState emojiState_ = EmojiState::None;
    // Regional indicators seen since the last break in the current run; it resets to 0 on any
    // other kind.
    size_t regionalRun_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// The driver's list through the HAL.
// ---------------------------------------------------------------------------------------------------

constexpr AudioObjectPropertyAddress listAddress{listProperty, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};

// The driver's plug-in object; none when the audio server has no such plug-in, or does not answer
// (`answered` false: it is restarting, and loading its plug-ins again).
std::optional<AudioObjectID> plugin(bool& answered) {
    // Asks the system object to translate the driver's bundle id into its plug-in object, passing
    // the CFString as the qualifier.
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyTranslateBundleIDToPlugIn,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    cf::Ref<CFStringRef> bundleID = cf::string(driverBundleID);
    CFStringRef qualifier = bundleID.get();
    AudioObjectID found = kAudioObjectUnknown;
    // size goes in as room for one object id and comes back as the count of bytes written, which
    // is checked below.
    UInt32 size = sizeof found;
    const OSStatus status = AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, sizeof qualifier,
                                                       &qualifier, &size, &found);
    // Any error status counts as no answer. A successful answer of kAudioObjectUnknown, or of the
    // wrong size, means no plug-in.
    answered = status == kAudioHardwareNoError;
    if (!answered || size != sizeof found || found == kAudioObjectUnknown)
        return std::nullopt;
    return found;
}

// For callers that need not tell a missing plug-in from a server that did not answer.
std::optional<AudioObjectID> plugin() {
    bool answered = true;
    return plugin(answered);
}

bool hasListProperty(AudioObjectID object) {
    return AudioObjectHasProperty(object, &listAddress);
}

enum class DriverState {
    ready,        // the plug-in has the list property
    older,        // the plug-in is there without it
    missing,      // the audio server has no such plug-in
    notConnected, // the audio server restarts: the plug-in is not loaded again yet
};

// create() turns notConnected into a message to try again and older or missing into one asking for
// the newer driver.
DriverState driverState() {
    bool answered = true;
    const std::optional<AudioObjectID> object = plugin(answered);
    if (!object)
        return answered ? DriverState::missing : DriverState::notConnected;
    if (hasListProperty(*object))
        return DriverState::ready;
    // The plug-in object that a restarting server has just let go of answers nothing of the driver's
    // any longer, the list property included: only when the server still names the same object is the
    // driver an older one.
    bool answeredAgain = true;
    // A second lookup separates the cases: the same object again gives older, no object with a
    // successful answer gives missing, and an error or a different object gives notConnected.
    const std::optional<AudioObjectID> again = plugin(answeredAgain);
    if (again == object)
        return DriverState::older;
    return !again && answeredAgain ? DriverState::missing : DriverState::notConnected;
}

// Shared by both places in create() that report a restarting server.
const char* const notConnected = "The TOLVI Audio Bridge driver is not connected yet. Try again in a moment.";

// Checks for null before CFGetTypeID; applied to every key and value of each record.
bool isStringType(const void* value) {
    return value && CFGetTypeID(value) == CFStringGetTypeID();
}

// The records of a list value, or none when it is not an array of dictionaries of strings.
std::optional<std::vector<VirtualDevice>> recordsOf(CFPropertyListRef value) {
    if (!value || CFGetTypeID(value) != CFArrayGetTypeID())
        return std::nullopt;
    const auto array = static_cast<CFArrayRef>(value);
    std::vector<VirtualDevice> devices;
    // A non-dictionary item, or any non-string key or value in any item, rejects the whole value.
    // A record is kept only when cf::toString gives both a uid and a name.
    for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) {
        const void* item = CFArrayGetValueAtIndex(array, i);
        if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID())
            return std::nullopt;
        const auto dictionary = static_cast<CFDictionaryRef>(item);
        const CFIndex count = CFDictionaryGetCount(dictionary);
        // Both vectors are sized from the count, so CFDictionaryGetKeysAndValues fills exactly
        // these slots; an empty dictionary gives empty vectors and passes both all_of checks.
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
        if (!std::all_of(keys.begin(), keys.end(), isStringType) ||
            !std::all_of(values.begin(), values.end(), isStringType))
            return std::nullopt;
        const auto uid =
            cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, CFSTR("uid"))));
        const auto name =
            cf::toString(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, CFSTR("name"))));
        if (uid && name)
            devices.push_back(VirtualDevice{*uid, *name});
    }
    return devices;
}

// Replaces the driver's whole list with `devices`, so callers must pass every record to keep. It
// returns false without writing when there is no plug-in or a string cannot be made; otherwise the
// status of the set call decides.
bool write(const std::vector<VirtualDevice>& devices) {
    const std::optional<AudioObjectID> object = plugin();
    if (!object)
        return false;
    cf::Ref<CFMutableArrayRef> array(
        CFArrayCreateMutable(nullptr, static_cast<CFIndex>(devices.size()), &kCFTypeArrayCallBacks));
    for (const VirtualDevice& device : devices) {
        cf::Ref<CFStringRef> uid = cf::string(device.uid);
        cf::Ref<CFStringRef> name = cf::string(device.name);
        // Text that is not UTF-8 cannot be sent; the driver would not keep such a record anyway.
        if (!uid || !name)
            return false;
        // The same two keys that recordsOf() reads back.
        const void* keys[] = {CFSTR("uid"), CFSTR("name")};
        const void* values[] = {uid.get(), name.get()};
        cf::Ref<CFDictionaryRef> dictionary(CFDictionaryCreate(
            nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        // The array retains each dictionary through kCFTypeArrayCallBacks, so the local Ref can
        // release its own reference when this iteration ends.
        CFArrayAppendValue(array.get(), dictionary.get());
    }
    // The property data is the CFPropertyListRef itself, so its size is that of a pointer, and
    // `array` keeps the list alive through the call.
    CFPropertyListRef value = array.get();
    return AudioObjectSetPropertyData(*object, &listAddress, 0, nullptr, sizeof value, &value) ==
           kAudioHardwareNoError;
}

// Lowers the upper-case text that Uuid::string() gives, so E621E1F8-... becomes uidPrefix followed
// by e621e1f8-....
std::string newUID() {
    std::string uuid = Uuid::random().string();
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::string(uidPrefix) + uuid;
}

// Cleans first and throws only when nothing is left, e.g. for a name of nothing but spaces and
// controls.
std::string cleanedOrThrow(const std::string& name) {
    std::string cleaned = cleanName(name);
    if (cleaned.empty())
        throw CaptureError("Give the device a name.");
    return cleaned;
}

} // namespace

std::string cleanName(std::string_view name) {
    // Controls are handled before trimming, so a tab or line break at either end becomes a space
    // and is trimmed with the rest.
    const std::u32string text = withoutControls(decode(name));
    const auto isSpace = [](char32_t c) { return inRanges(c, whiteSpace); };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    // Searches backward from the end but stops at begin, so an all-space name gives begin == end
    // and an empty result.
    auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), isSpace).base();
    std::string out;
    ClusterBreaker breaker;
    size_t clusters = 0;
    for (auto it = begin; it != end; ++it) {
        // A cluster is counted at each boundary, and the loop stops before the first character of
        // cluster maximumNameCharacters + 1, so no cluster is ever split. With a limit of 2, "e",
        // a combining acute, "x" and "y" keep the first three characters.
        if (breaker.breaksBefore(*it) && ++clusters > maximumNameCharacters)
            break;
        encode(*it, out);
    }
    return out;
}

// Only ready counts; older, missing and notConnected all give false.
bool isSupported() {
    return driverState() == DriverState::ready;
}

// Every failure, whether no plug-in, no list property, a failing read or a malformed value, gives
// an empty list, just like a driver that lists no devices.
std::vector<VirtualDevice> list() {
    const std::optional<AudioObjectID> object = plugin();
    if (!object || !hasListProperty(*object))
        return {};
    // Starts null so that a call which writes nothing leaves no stale pointer behind.
    CFPropertyListRef raw = nullptr;
    UInt32 size = sizeof raw;
    // The returned size must be exactly one pointer's size, or the value is not taken as a list.
    if (AudioObjectGetPropertyData(*object, &listAddress, 0, nullptr, &size, &raw) != kAudioHardwareNoError ||
        size != sizeof raw) {
        // A failing read may still have handed over a value; it is ours to release.
        cf::Ref<CFPropertyListRef> discarded(raw);
        return {};
    }
    // Owns the value the read handed over, which is released when list() returns.
    cf::Ref<CFPropertyListRef> value(raw);
    // recordsOf() rejects a malformed value as a whole, which then also yields an empty list.
    return recordsOf(value.get()).value_or(std::vector<VirtualDevice>{});
}

VirtualDevice create(const std::string& name) {
    switch (driverState()) {
    case DriverState::ready:
        break;
    case DriverState::notConnected:
        throw CaptureError(notConnected);
    case DriverState::older:
    case DriverState::missing:
        throw CaptureError(
            "Creating virtual devices needs the newer TOLVI Audio Bridge driver. Run the TOLVI "
            "Router installer again.");
    }
    // The limit is checked against what the driver reports now: with maximum records already
    // listed, create throws before any write.
    std::vector<VirtualDevice> devices = list();
    if (devices.size() >= static_cast<size_t>(maximum))
        throw CaptureError("You can have up to " + std::to_string(maximum) + " virtual devices.");
    // A name that cleans to nothing throws here, before any write, so the driver's list is left as
    // it was.
    VirtualDevice device{newUID(), cleanedOrThrow(name)};
    devices.push_back(device);
    // After a failed write the state is asked again, so a server that restarted in the meantime
    // gets the try-again message.
    if (!write(devices))
        throw CaptureError(driverState() == DriverState::notConnected
                               ? notConnected
                               : "The driver did not accept the new device.");
    return device;
}

// The name is cleaned before the list is read, so an empty name throws without asking the driver.
// An unknown uid returns quietly with nothing written.
void rename(const std::string& uid, const std::string& name) {
    const std::string cleaned = cleanedOrThrow(name);
    std::vector<VirtualDevice> devices = list();
    auto it =
        std::find_if(devices.begin(), devices.end(), [&](const VirtualDevice& d) { return d.uid == uid; });
    if (it == devices.end())
        return;
    it->name = cleaned;
    if (!write(devices))
        throw CaptureError("The driver did not accept the new name.");
}

// Every record with the uid is removed. The list is written back even when none matched, so an
// unknown uid costs one write of the unchanged list.
void deleteDevice(const std::string& uid) {
    std::vector<VirtualDevice> devices = list();
    devices.erase(
        std::remove_if(devices.begin(), devices.end(), [&](const VirtualDevice& d) { return d.uid == uid; }),
        devices.end());
    if (!write(devices))
        throw CaptureError("The driver did not remove the device.");
}

// Checks the devices, sleeps 100 ms, then tests the deadline, so even a timeout of 0 checks once
// and returns after one sleep. A timeout of 0.25 s checks at about 0, 0.1 and 0.2 s and gives up
// near 0.3 s, and negative timeouts count as 0.
std::optional<AudioOutputDevice> waitForOutput(const std::string& uid, double timeout) {
    // The wall clock paces the wait: simulated host time does not move while this thread sleeps.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, timeout)));
    for (;;) {
        for (AudioOutputDevice& device : AudioDevices::outputDevices())
            if (device.uid == uid)
                return std::move(device);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

} // namespace audiocore::VirtualDevices
