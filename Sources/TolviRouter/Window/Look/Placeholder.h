// The dashed box that stands in a column while it has no cards, with a line of guidance in it.
#pragma once

#include <QWidget>

namespace router {

class TextLabel;

class Placeholder : public QWidget {
    Q_OBJECT

public:
    explicit Placeholder(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* label_;
};

} // namespace router
