// The program's one alert, answered as a person answers it: its answers by button, Escape and Return,
// its texts shown as typed, its place over the window it belongs to, and an edge of its own.
#include "WindowTestSupport.h"

#include <Alert.h>
#include <Look/Theme.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace router::test {
namespace {

// Its texts hold markup and ampersands to show they appear as typed. The last field is true, and
// the cases below show it makes Return answer Cancel on this alert.
const Alert deletion{"Delete \u201C<b>Pod</b>cast & Co\u201D?",
                     "<i>Rock</i> & Roll is using it right now and will lose it.",
                     {"Delete", "Cancel"},
                     true};

// Each case answers an alert and expects the index of the button chosen: 0 for the first, 1 for
// the second. On the deletion alert, Return and Escape both give 1, so Return never picks Delete
// there. On the question, Return gives 0.
TEST(AlertTest, AnswersWithTheButtonChosenAndNeverConfirmsADeletionByAccident) {
    const Alert question{"Quit?", "", {"Quit", "Cancel"}, false};
    const struct {
        const char* what;
        Alert alert;
        AlertAnswerer::Answer answer;
        int expected;
    } cases[] = {
        {"Delete clicked", deletion, AlertAnswerer::clicking("Delete"), 0},
        {"Cancel clicked", deletion, AlertAnswerer::clicking("Cancel"), 1},
        {"Escape", deletion, AlertAnswerer::pressing(Qt::Key_Escape), 1},
        {"Return on a deletion", deletion, AlertAnswerer::pressing(Qt::Key_Return), 1},
        {"Return on a question", question, AlertAnswerer::pressing(Qt::Key_Return), 0},
        {"Escape on a question", question, AlertAnswerer::pressing(Qt::Key_Escape), 1},
        {"the single button", Alert{"Done", "", {}, false}, AlertAnswerer::pressing(Qt::Key_Return), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AlertAnswerer answerer(c.answer);
        EXPECT_EQ(showAlert(nullptr, c.alert), c.expected);
        EXPECT_TRUE(answerer.answered());
        settle();
        // After each answer and a settle, no modal widget may be left open for the next case to
        // run into.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Run once with the light palette and once with the dark one, each over a 900 by 600 window of
// that palette.
TEST(AlertTest, ShowsTypedNamesAsTypedWithDeleteFirstAndFlaggedOverItsWindowWithAVisibleEdge) {
    for (const auto& [name, palette] :
         {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        QWidget window;
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(900, 600);
        window.move(40, 30);
        showAndSettle(window);

        QWindow* transientFor = nullptr;
        Qt::WindowFlags flags;
        QColor deleteText, cancelText, inside;
        // The callback runs while the box is shown. It records its parent window, flags, button
        // and background colours and a picture of it, then answers with Cancel.
        AlertAnswerer answerer([&](QMessageBox& box) {
            transientFor = box.windowHandle() ? box.windowHandle()->transientParent() : nullptr;
            flags = box.windowFlags();
            for (QAbstractButton* button : box.buttons())
                (button->text() == "Delete" ? deleteText : cancelText) =
                    button->palette().color(QPalette::ButtonText);
            inside = box.palette().color(QPalette::Window);
            savePicture(box, QString("alert-%1").arg(name));
            AlertAnswerer::clicking("Cancel")(box);
        });
        EXPECT_EQ(showAlert(&window, deletion), 1);
        ASSERT_TRUE(answerer.answered());

        EXPECT_EQ(answerer.message, deletion.messageText);
        EXPECT_EQ(answerer.informative, deletion.informativeText);
        EXPECT_TRUE(answerer.plainText) << "a name is text, never markup";
        EXPECT_EQ(answerer.buttons, (QStringList{"Delete", "Cancel"})) << "from left to right";
        EXPECT_TRUE(near(deleteText, Theme::red(palette))) << "flagged as the one that destroys";
        EXPECT_FALSE(near(cancelText, Theme::red(palette)));

        EXPECT_EQ(answerer.over, &window);
        EXPECT_EQ(transientFor, window.windowHandle()) << "it belongs to the window";
        EXPECT_FALSE(
            flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint))
            << "answered with its buttons, not minimised, maximised or closed";
        // The alert's centre may lie at most 2 pixels, by Manhattan distance, from the window's
        // centre.
        EXPECT_LE((answerer.frame.center() - window.frameGeometry().center()).manhattanLength(), 2)
            << "centred on it";
        EXPECT_TRUE(near(inside, palette.color(QPalette::Window))) << "in the window's palette";

        // An edge all round that parts it from a window of the same colour behind it.
        const QImage& picture = answerer.picture;
        ASSERT_FALSE(picture.isNull());
        const qreal ratio = picture.devicePixelRatio();
        const int w = picture.width(), h = picture.height();
        // The inset is 4 logical pixels, scaled by the picture's device pixel ratio.
        const int inset = int(4 * ratio);
        // One point on each side: the left and top at their midpoint, the right and bottom at a
        // third. Each edge pixel is compared with the pixel an inset further in.
        for (const auto& [edge, within] : {std::pair{QPoint(0, h / 2), QPoint(inset, h / 2)},
                                           std::pair{QPoint(w - 1, h / 3), QPoint(w - 1 - inset, h / 3)},
                                           std::pair{QPoint(w / 2, 0), QPoint(w / 2, inset)},
                                           std::pair{QPoint(w / 3, h - 1), QPoint(w / 3, h - 1 - inset)}}) {
            EXPECT_FALSE(near(picture.pixelColor(edge), picture.pixelColor(within), 12))
                << edge.x() << "," << edge.y();
            // With a tolerance of 12, the edge must differ both from the alert's inside and from
            // the window's own colour.
            EXPECT_FALSE(near(picture.pixelColor(edge), palette.color(QPalette::Window), 12));
        }
    }
}

} // namespace
} // namespace router::test
