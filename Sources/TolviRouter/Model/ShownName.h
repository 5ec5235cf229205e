// A name that comes from outside the program (a device's, an app's, a process's, one that a world or a
// stored patch gives) as the window, its menus, sheets, alerts, tooltips, accessible texts and the
// model's messages show it. Every such name passes through shownName() where it becomes one of those
// texts; what is stored and compared (the name kept in the patch, a UID used as a key) stays as it came.
#pragma once

#include <QString>

#include <string_view>

namespace router {

// `name` on one line, unable to turn the text around it:
// - C0 and C1 controls, DEL and the line and paragraph separators become U+FFFD, the mark of a
//   character that cannot be shown: a visible one, so that "Mic\nA" never passes for "Mic A" (a tab
//   or a line break is no part of a name that a person could tell apart from a space);
// - a bidi override (LRO, RLO) becomes U+FFFD too, closed or not: it shows letters in an order other
//   than the one they are read in, so that "\u202Eevil\u202C" would read "live", and right-to-left
//   text needs none (its letters run right to left by themselves);
// - so does an embedding or isolate that is not closed inside the name, and a PDF or PDI that closes
//   nothing; embeddings and isolates that the name closes itself stay, as its right-to-left text may
//   need them;
// - a name that can still change direction (right-to-left letters or Arabic digits, or the bidi
//   controls and marks it keeps) is wrapped in U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
//   ISOLATE, so that neither it nor the text around it moves the other. A name of left-to-right letters,
//   digits and punctuation cannot move the program's left-to-right texts and is left unwrapped.
// Bytes that are not UTF-8 show as U+FFFD. Nothing is cut: labels and chips elide what does not fit.
// A name shown once shows the same again, so a text made of shown names (a list of apps) may pass too.
QString shownName(std::string_view name);

} // namespace router
