// What a view draws its text or symbol in: a role of the theme, resolved against the palette at the
// moment of drawing (so it follows light and dark), or one fixed colour (a cable's colour).
#pragma once

#include "Look/Theme.h"

#include <QColor>
#include <QPalette>

#include <variant>

namespace router {

class Ink {
public:
    Ink(Theme::Tone tone = Theme::Tone::primary)
        : value_(tone) {}
    Ink(const QColor& color)
        : value_(color) {}
    Ink(Qt::GlobalColor color)
        : value_(QColor(color)) {}

    QColor resolve(const QPalette& palette) const {
        if (const auto* tone = std::get_if<Theme::Tone>(&value_))
            return Theme::color(palette, *tone);
        return std::get<QColor>(value_);
    }

    friend bool operator==(const Ink& a, const Ink& b) { return a.value_ == b.value_; }

private:
    std::variant<Theme::Tone, QColor> value_;
};

} // namespace router
