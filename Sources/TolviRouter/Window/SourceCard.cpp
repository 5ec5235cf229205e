/*
 * Builds the source card's top row, placing the handed-in grip first when there is one and giving
 * the title the remaining width. refresh() stores the latest source report and shows its name as
 * the title.
 */
#include "SourceCard.h"

#include "TextLabel.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace router {

SourceCard::SourceCard(RouterModel& model, QWidget* grip, QWidget* parent)
    : CardStyle(parent)
    , model_(model)
    , title_(new TextLabel({}, Theme::bodyMedium())) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    if (grip) {
        row->addWidget(grip);
    }
    row->addWidget(title_, 1);
    contentLayout()->addLayout(row);
}

void SourceCard::refresh(const audiocore::MixSourceStatus& source, const QColor&) {
    source_ = source;
    title_->setText(QString::fromStdString(source.name));
}

void SourceCard::setReorderOpacity(qreal opacity) {
    reorderOpacity_ = opacity;
}

} // namespace router
