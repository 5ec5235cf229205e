#include <PatchBay/Cable.h>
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

} // namespace
} // namespace router
