#include <PatchBay/Cable.h>
#include <PatchBay/LayoutReports.h>
#include <PatchBay/Port.h>

#include <gtest/gtest.h>

#include <unordered_set>

namespace router {
namespace {

using audiocore::Uuid;

TEST(PatchTypes, PortsAndCablesAreEqualByTheirIdentifiers) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_EQ(Port::source(a), Port::source(a));
    EXPECT_NE(Port::source(a), Port::output(a)); // the same id on the other side is another port
    EXPECT_NE(Port::source(a), Port::source(b));
    EXPECT_EQ((Cable{a, b}), (Cable{a, b}));
    EXPECT_NE((Cable{a, b}), (Cable{b, a}));

    // Usable as keys: the side and the order take part in the hash, not only in equality.
    const std::unordered_set<Port> ports{Port::source(a), Port::output(a), Port::source(a)};
    EXPECT_EQ(ports.size(), 2u);
    EXPECT_NE(std::hash<Port>{}(Port::source(a)), std::hash<Port>{}(Port::output(a)));
    EXPECT_NE(std::hash<Cable>{}(Cable{a, b}), std::hash<Cable>{}(Cable{b, a}));
}

TEST(PatchTypes, ReportsMergeWithTheLaterValueWinningAndEveryOtherKeyKept) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    PortPositions::Value ports{{Port::source(a), {1, 1}}, {Port::output(b), {2, 2}}};
    PortPositions::reduce(ports, {{Port::output(b), {9, 9}}, {Port::output(c), {3, 3}}});
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports.at(Port::source(a)), QPointF(1, 1));
    EXPECT_EQ(ports.at(Port::output(b)), QPointF(9, 9));
    EXPECT_EQ(ports.at(Port::output(c)), QPointF(3, 3));

    OutputFrames::Value frames{{a, {0, 0, 10, 10}}};
    OutputFrames::reduce(frames, {});
    OutputFrames::reduce(frames, {{a, {5, 5, 10, 10}}, {b, {0, 20, 10, 10}}});
    EXPECT_EQ(frames.at(a), QRectF(5, 5, 10, 10));
    EXPECT_EQ(frames.size(), 2u);
}

} // namespace
} // namespace router
