/*
 * Builds one list row (icon, title over subtitle, and an "Add" button) and keeps it current
 * through set(), which each model tick may call. The button's click runs whatever action set()
 * stored last. The title is cut to the label's width by elideTitle(), both when the choice changes
 * and on every resize.
 */
#include "Sheets/ChoiceRow.h"

#include "Controls/Button.h"
#include "Look/AppOrSymbolIcon.h"
#include "Look/PlainText.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace router {

ChoiceRow::ChoiceRow(QWidget* parent)
    : QWidget(parent)
    , icon_(new AppOrSymbolIcon)
    , title_(new TextLabel({}, Theme::body()))
    , subtitle_(new TextLabel({}, Theme::caption(), Theme::Tone::secondary))
    , add_(new Button("Add")) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2 + 3, 8, 2 + 3);
    row->setSpacing(10);
    icon_->setFixedSize(26, 26);
    row->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    // One line at most: a long name is cut with an ellipsis rather than pushing the button away.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    // run_ is read at click time, so an action replaced by set() applies without reconnecting; an
    // empty action does nothing.
    connect(add_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_();
    });
    row->addWidget(add_);
}

void ChoiceRow::set(const Choice& choice, std::function<void()> add) {
    // The action is replaced even when the choice is unchanged, and only the widgets are left
    // alone, so a press in progress is not disturbed.
    run_ = std::move(add);
    if (shown_ && choice == choice_)
        return;
    shown_ = true;
    choice_ = choice;
    icon_->setSource(choice.kind, choice.bundleID);
    elideTitle();
    subtitle_->setText(choice.subtitle);
    subtitle_->setColor(choice.highlighted ? Theme::Tone::green : Theme::Tone::secondary);
    add_->setAccessibleName("Add " + choice.title);
    setAccessibleName(choice.title);
}

void ChoiceRow::elideTitle() {
    // Before the first layout the width is 0, so 300 is used; resizeEvent cuts the title again at
    // the real width.
    const int room = title_->width() > 0 ? title_->width() : 300;
    title_->setText(QFontMetrics(title_->font()).elidedText(choice_.title, Qt::ElideRight, room));
    // A tooltip with the full name appears only when the title was cut.
    title_->setToolTip(title_->text() == choice_.title ? QString() : asToolTip(choice_.title));
}

void ChoiceRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTitle();
}

} // namespace router
