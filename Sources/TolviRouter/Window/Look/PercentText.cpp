#include "Look/PercentText.h"

#include <cmath>

namespace router {

QString percentText(double db) {
    // Written so that a gain that is not a number also reads "Off" rather than a meaningless figure.
    if (!(db > -60.0))
        return QStringLiteral("Off");
    const double percent = std::round(std::pow(10.0, db / 20.0) * 100.0);
    return QString::number(percent, 'f', 0) + QLatin1Char('%');
}

} // namespace router
