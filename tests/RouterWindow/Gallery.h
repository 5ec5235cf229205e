// A page with every building block of the window in typical states, to be looked at as a picture.
#pragma once

#include <QPalette>
#include <QWidget>

#include <memory>

namespace router::test {

std::unique_ptr<QWidget> makeGallery(const QPalette& palette);

} // namespace router::test
