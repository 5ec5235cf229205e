// A gain slider from -60 to +12 dB with the gain as a percentage beside it and a button that resets it to
// 100 %. The slider shows the gain it is given and emits every change the user makes, each step of a drag
// included; a double click on the percentage or the reset button asks for 0 dB.
//
// The gain it is given comes from the engine's snapshots, 30 times a second. While the user holds the
// slider those are ignored: the slider follows the hand, and the snapshots catch up when it lets go.
#pragma once

#include <QWidget>

class QSlider;

namespace router {

class Button;
class TabularLabel;

class VolumeSlider : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinDb = -60;
    static constexpr double kMaxDb = 12;
    static constexpr int kStepsPerDb = 100;

    explicit VolumeSlider(QWidget* parent = nullptr);

    // The gain to show; ignored while the user is dragging the slider.
    void setDb(double db);
    // The gain shown now.
    double db() const { return db_; }

    QSlider* slider() const { return slider_; }
    TabularLabel* label() const { return label_; }
    Button* resetButton() const { return reset_; }

signals:
    // The user chose this gain.
    void gainSet(double db);

private:
    void display(double db);
    void choose(double db);

    QSlider* slider_;
    TabularLabel* label_;
    Button* reset_;
    double db_ = 0;
    bool applying_ = false; // the slider is being moved by setDb, not by the user
};

} // namespace router
