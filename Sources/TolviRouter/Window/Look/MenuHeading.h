// A heading line of a menu: the title of the items below it, shown as a line that cannot be chosen.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace router {

QAction* addMenuHeading(QMenu& menu, const QString& title);

} // namespace router
