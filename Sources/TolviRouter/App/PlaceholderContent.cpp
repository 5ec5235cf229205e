/*
 * Builds a view with one plain-text label showing the model's patch. The label lists the inputs,
 * then each output with the inputs routed to it, then the model's message if there is one. The
 * text is rebuilt on each snapshot or message change.
 */
#include "PlaceholderContent.h"

#include "RouterModel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace shell {

QWidget* placeholderContent(router::RouterModel& model) {
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* patch = new QLabel;
    patch->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    patch->setTextFormat(Qt::PlainText);
    layout->addWidget(patch, 1);
    // The lambda holds a reference to the model, so the model must outlive the label. Connecting
    // with the label as context object ends both connections when the label is destroyed.
    auto update = [&model, patch] {
        const auto& snapshot = model.snapshot();
        QString text = QStringLiteral("Inputs\n");
        for (const auto& source : snapshot.sources)
            text += QStringLiteral("  %1\n").arg(QString::fromStdString(source.name));
        text += QStringLiteral("\nOutputs\n");
        for (const auto& output : snapshot.outputs) {
            QStringList from;
            for (const auto& source : snapshot.sources)
                if (output.sources.count(source.id) != 0)
                    from << QString::fromStdString(source.name);
            // Example: an output named Speakers fed by inputs Music and Mic gives a line with
            // Speakers, an arrow, then "Music, Mic". An output with no sources shows only its
            // name. Inputs follow snapshot order, not the output's set order.
            text += QStringLiteral("  %1%2\n")
                        .arg(QString::fromStdString(model.displayName(output)),
                             from.isEmpty() ? QString()
                                            : QStringLiteral("  \u2190  ") + from.join(QStringLiteral(", ")));
        }
        if (model.message())
            text += QStringLiteral("\n") + QString::fromStdString(*model.message());
        if (patch->text() != text)
            patch->setText(text);
    };
    QObject::connect(&model, &router::RouterModel::snapshotChanged, patch, update);
    QObject::connect(&model, &router::RouterModel::messageChanged, patch, update);
    update();
    return view;
}

} // namespace shell
