#include "SheetFixture.h"

#include <Placeholder.h>
#include <Shapes.h>
#include <TextLabel.h>
#include <Theme.h>

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace sheettest {

using namespace router;

std::unique_ptr<QWidget> makeStandInWindow(const QPalette& palette, Button** addInput) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("TOLVI Router");
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(window.get());
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* add = new Button("Add input");
    add->setSymbol("plus");
    add->setSize(Button::Size::large);
    add->setFixedWidth(310);
    header->addWidget(add);
    header->addStretch(1);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new TextLabel("TOLVI Router", Theme::headline()));
    auto* help = new Button;
    help->setKind(Button::Kind::borderless);
    help->setSymbol("questionmark.circle");
    help->setTint(Theme::Tone::secondary);
    titleRow->addWidget(help);
    titles->addLayout(titleRow);
    titles->addWidget(new TextLabel("Start by adding an input", Theme::caption(), Theme::Tone::secondary), 0,
                      Qt::AlignHCenter);
    header->addLayout(titles);
    header->addStretch(1);
    auto* addOutput = new Button("Add output");
    addOutput->setSymbol("plus");
    addOutput->setSize(Button::Size::large);
    addOutput->setFixedWidth(310);
    header->addWidget(addOutput);
    stack->addLayout(header);

    auto* bay = new QHBoxLayout;
    auto* inputs = new Placeholder(
        "No inputs yet. Add a microphone, an app such as Spotify, or everything your Mac plays.");
    inputs->setFixedWidth(310);
    bay->addWidget(inputs, 0, Qt::AlignTop);
    bay->addStretch(1);
    auto* outputs =
        new Placeholder("No outputs yet. Send into an app, play on your headphones, or add a recorder.");
    outputs->setFixedWidth(310);
    bay->addWidget(outputs, 0, Qt::AlignTop);
    stack->addLayout(bay, 1);

    auto* hint = new TextLabel("Drag an input's ● onto an output to connect. To disconnect, press ✕ on the "
                               "output's input list, drag the ● onto it again, or click the cable. Drag ≡ "
                               "to reorder.",
                               Theme::caption(), Theme::Tone::secondary);
    hint->setWordWrap(true);
    stack->addWidget(hint);
    if (addInput)
        *addInput = add;
    return window;
}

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
