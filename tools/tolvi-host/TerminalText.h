// Text from the world (a device's name or UID) as the tool prints it to a terminal, which would obey the
// control characters in it: an escape sequence could recolour, retitle or clear the terminal, a line
// break could forge a line of the report and a bidi control could turn the text after it around.
#pragma once

#include <string>
#include <string_view>

namespace tolvihost {

// `text` with every character that steers a terminal written as an escape, everything else as it is:
// "\\" for a backslash, "\n", "\r" and "\t", "\xHH" for the other C0 controls, DEL and every byte that
// is not UTF-8 (a NUL is "\x00"), and "\uHHHH" for the C1 controls, the line and paragraph separators
// and the bidi controls and marks (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). The
// same text always prints the same way, and two texts that differ never print alike.
std::string terminalText(std::string_view text);

} // namespace tolvihost
