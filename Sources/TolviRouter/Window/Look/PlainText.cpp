#include "Look/PlainText.h"

#include <QTextDocument>

namespace router {

QString asMenuTitle(const QString& text) {
    QString title = text;
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return title;
}

QString asToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // Markup that shows the text itself, on one line as a plain tooltip would.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace router
