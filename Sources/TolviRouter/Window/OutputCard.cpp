/*
 * Builds the card's top row, with the handed-in grip first when there is one and then the title,
 * and on each refresh keeps the latest output report and shows the model's display name for it.
 */
#include "OutputCard.h"

#include "RouterModel.h"
#include "TextLabel.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace router {

OutputCard::OutputCard(RouterModel& model, ColorOf colorOf, QWidget* grip, QWidget* parent)
    : CardStyle(parent)
    , model_(model)
    , colorOf_(std::move(colorOf))
    , title_(new TextLabel({}, Theme::bodyMedium())) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    // A null grip leaves the title alone in the row.
    if (grip) {
        row->addWidget(grip);
    }
    row->addWidget(title_, 1);
    contentLayout()->addLayout(row);
}

void OutputCard::refresh(const audiocore::MixOutputStatus& output) {
    output_ = output;
    title_->setText(QString::fromStdString(model_.displayName(output)));
}

void OutputCard::setReorderOpacity(qreal opacity) {
    reorderOpacity_ = opacity;
}

} // namespace router
