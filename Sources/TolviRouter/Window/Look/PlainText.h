// Names the user typed or a device or app reports, shown as typed where Qt would read more into a text:
// a menu item's title takes '&' for the mark of its key, and a tooltip takes a text that looks like markup
// ("<b>Pod</b>cast") for markup. Labels show names as plain text of their own (TextLabel).
#pragma once

#include <QString>

namespace router {

// `text` as a menu item's title that shows it as it is: "Rock & Roll" keeps its '&' (and a tab, which
// would start the key's column, shows as a space).
QString asMenuTitle(const QString& text);

// `text` as a tooltip that shows it as it is, brackets and ampersands included.
QString asToolTip(const QString& text);

} // namespace router
