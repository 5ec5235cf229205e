// The window's content until the router view takes its place: the patch as text, kept up to date from
// the model.
#pragma once

class QWidget;

namespace router {
class RouterModel;
}

namespace shell {

QWidget* placeholderContent(router::RouterModel& model);

} // namespace shell
