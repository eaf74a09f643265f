// The drawing calls of the cell painting: edges of the hit test, the focus
// mark that a second call takes away, and a check box kept inside its square.
#include "ui/grid/Drawing.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// The tests paint on copies of this image. A QImage copy shares its pixels until it is painted on,
// so the blank one stays white for the comparison.
QImage Blank()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// Bounding box of the pixels that differ between two images.
QRect Changed(const QImage &before, const QImage &after)
{
    // Uniting a null rectangle with a pixel gives that pixel, so the box needs no first-time case,
    // and equal images return a null rectangle. Both images must have the same size.
    QRect changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}
} // namespace

// The box spans x 10 to 22 and y 20 to 40. 10 + 13 = 23 and 20 + 21 = 41 are the first coordinates
// outside.
TEST(Drawing, PtInRectCountsLeftAndTopEdgesOnly)
{
    const QRect box(10, 20, 13, 21); // edges 10, 20, 23, 41
    struct Probe
    {
        QPoint point;
        bool inside;
    };
    const Probe probes[] = {{{10, 20}, true},  {{22, 40}, true}, {{23, 30}, false},
                            {{15, 41}, false}, {{9, 30}, false}, {{15, 19}, false}};
    for (const Probe &probe : probes)
        EXPECT_EQ(PtInRect(box, probe.point) != FALSE, probe.inside) << probe.point.x() << "," << probe.point.y();
}

TEST(Drawing, OffsetRectMovesBothCorners)
{
    QRect rect(1, 2, 10, 20);
    OffsetRect(rect, 3, -2);
    EXPECT_EQ(rect, QRect(4, 0, 10, 20));
}

// Drawing the same rectangle twice must restore the pixels, so a caller can erase the mark without
// repainting the cell.
TEST(Drawing, FocusRectStaysOnTheEdgeAndASecondCallTakesItAway)
{
    const QImage blank = Blank();
    QImage image = blank;
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        DrawFocusRect(painter, QRect(5, 6, 20, 10));
    }
    EXPECT_EQ(Changed(blank, image), QRect(5, 6, 20, 10));
    // This point is inside the rectangle, off its edge, and must stay unpainted.
    EXPECT_EQ(image.pixel(10, 10), blank.pixel(10, 10));
    {
        QPainter painter(&image);
        DrawFocusRect(painter, QRect(5, 6, 20, 10));
    }
    EXPECT_TRUE(Changed(blank, image).isNull());
}

TEST(Drawing, CheckBoxIsDrawnInsideItsSquareAndShowsItsState)
{
    const QImage blank = Blank();
    QImage unticked = blank;
    QImage ticked = blank;
    const QRect box(2, 2, 13, 21);
    {
        QPainter painter(&unticked);
        EXPECT_TRUE(DrawFrameControl(painter, box, DFC_BUTTON, DFCS_BUTTONCHECK));
    }
    {
        QPainter painter(&ticked);
        EXPECT_TRUE(DrawFrameControl(painter, box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
    }
    // The box is 21 high and 13 wide; the 8 spare rows are split evenly, so the square starts at y
    // = 2 + 4 = 6.
    const QRect square(2, 6, 13, 13);
    EXPECT_FALSE(Changed(blank, unticked).isNull());
    EXPECT_TRUE(square.contains(Changed(blank, unticked)));
    EXPECT_TRUE(square.contains(Changed(blank, ticked)));
    EXPECT_FALSE(Changed(unticked, ticked).isNull());
}

// The return value says whether anything was drawn: it is false for another control type and for
// another button state.
TEST(Drawing, OtherFrameControlsDrawNothing)
{
    const QImage blank = Blank();
    QImage image = blank;
    QPainter painter(&image);
    EXPECT_FALSE(DrawFrameControl(painter, QRect(0, 0, 13, 13), 1, 0));
    EXPECT_FALSE(DrawFrameControl(painter, QRect(0, 0, 13, 13), DFC_BUTTON, 0x0010));
    // Ended by hand, since this painter lives in the same scope as the comparison.
    painter.end();
    EXPECT_TRUE(Changed(blank, image).isNull());
}

TEST(Drawing, TextStartsAtTheLeftEdgeAndIsCentredVertically)
{
    const QImage blank = Blank();
    QImage image = blank;
    QRect rect(4, 0, 30, 40);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        DrawTextA(painter, std::string("7"), rect, DT_SINGLELINE | DT_VCENTER);
    }
    const QRect ink = Changed(blank, image);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 4);
    EXPECT_LT(ink.left(), 8);
    // The rectangle's middle is at y = 20. The 3 pixels of slack allow for the font, whose digits
    // need not sit exactly in the middle of its line height.
    EXPECT_LE(std::abs(ink.center().y() - 20), 3);
}
