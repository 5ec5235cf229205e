#include "SheetFixture.h"

#include <gtest/gtest.h>

namespace sheettest {

void expectSheetOverDimmedContent(const router::test::Picture& picture, const QRect& frame,
                                  const QPalette& palette) {
    ASSERT_FALSE(picture.image().isNull());
    const auto at = [&](int x, int y) { return picture.at(QPointF(x, y)); };
    const QSize size = picture.rect().size();
    const QColor window = palette.color(QPalette::Window);

    EXPECT_EQ(frame.top(), 0) << "hangs from the top of the content";
    EXPECT_LE(std::abs(frame.center().x() - size.width() / 2), 1) << "centred";
    // The sheet's ground is the window's colour; its corner below on the left is clear of any control.
    EXPECT_TRUE(router::test::near(at(frame.left() + 6, frame.bottom() - 12), window));
    // Its edge parts it from both the ground and the dimmed content beside it.
    const QColor edge = at(frame.left(), frame.center().y());
    const QColor beside = at(frame.left() - 30, frame.top() + 4);
    EXPECT_FALSE(router::test::near(edge, window, 10));
    EXPECT_FALSE(router::test::near(edge, beside, 10));
    // The content around is dimmed: far from the sheet, the window's ground is darker than the window's
    // colour.
    const QColor far = at(4, size.height() - 4);
    EXPECT_LT(far.lightness(), window.lightness() - 8) << "dimmed";
    // A shadow just below the sheet, darker than the dimmed content further away.
    const QColor below = at(frame.center().x(), frame.bottom() + 3);
    EXPECT_LT(below.lightness(), far.lightness()) << "a shadow below";
    router::test::expectNothingBlack(picture, "the window with a sheet");
}

} // namespace sheettest
