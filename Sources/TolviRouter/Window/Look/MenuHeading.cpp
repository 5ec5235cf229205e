/*
 * Adds a disabled action as a menu heading and returns it to the caller.
 */
#include "Look/MenuHeading.h"

#include <QAction>
#include <QMenu>

namespace router {

QAction* addMenuHeading(QMenu& menu, const QString& title) {
    QAction* heading = menu.addAction(title);
    heading->setEnabled(false);
    return heading;
}

} // namespace router
