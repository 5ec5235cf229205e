#include "SheetFixture.h"

#include <Look/Shapes.h>

#include <QDir>
#include <QPainter>

namespace sheettest {

using namespace router;

QImage sheetOverWindow(QWidget& window, QWidget& sheet) {
    const QImage under = test::picture(window);
    const QImage over = test::picture(sheet);
    QImage result = under;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF at = sheet.geometry().topLeft() - window.geometry().topLeft();
    const QRectF frame(at, QSizeF(sheet.size()));
    // The shadow a desktop gives a sheet: soft, darker below than above.
    for (int i = 14; i >= 1; --i)
        painter.fillPath(continuousRoundedRect(frame.adjusted(-i, -i / 2.0, i, i * 1.4), 10 + i),
                         QColor(0, 0, 0, 5));
    painter.drawImage(at, over);
    return result;
}

QString saveSheetPicture(QWidget& window, QWidget& sheet, const QString& name) {
    const QString dir = QStringLiteral(TOLVI_PICTURE_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    sheetOverWindow(window, sheet).save(path);
    return path;
}

} // namespace sheettest
