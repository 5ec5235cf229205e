// Pictures of the program's visible windows, as PNG files: Qt renders each window's widgets at the
// window's device pixel ratio, so a picture is as sharp as the screen shows it. The window manager
// draws the title bar, so a picture holds the window's content.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace shell::WindowPictures {

// Where window number `k` (from 1) goes: `path` for the first; for the others `path` with every ".png"
// replaced by "-k.png".
QString pathFor(const QString& path, int k);

// The visible windows in the order the program made them (menus and tooltips left out).
std::vector<QWidget*> visibleWindows();

// Writes one picture per visible window; errors are ignored and a window whose picture cannot be made
// is skipped (its number is used up). Returns the files written.
std::vector<QString> save(const QString& path);

} // namespace shell::WindowPictures
