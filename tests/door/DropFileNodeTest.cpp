// The node a drop file names, which names the door's attach socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/DropFileKinds.h"

namespace marchfield::test {
namespace {

using Lines = std::vector<std::string>;

Lines Door32(const std::string& node) {
    return {"2", "-1", "38400", "Pinewood", "12", "Jane Real", "JANE", "50", "60", "1", node};
}

Lines DoorSys(const std::string& node) {
    Lines lines(52);
    lines[0] = "COM1:";
    lines[1] = "38400";
    lines[2] = "8";
    lines[3] = node;
    lines[14] = "50";
    lines[18] = "60";
    return lines;
}

Lines CallerInfo(std::size_t count, const std::string& node) {
    Lines lines(count, "0");
    lines[0] = "JANE CALLER";
    lines[28] = "COM1";
    if (count >= 35) lines[34] = node;
    return lines;
}

TEST(DropFileNodeTest, EachKindNamesItsNode) {
    struct Case {
        const char* name;
        DropFileKind kind;
        Lines lines;
        std::string node;
    } cases[] = {
        {"DOOR32.SYS line 11", DropFileKind::kDoor32, Door32("3"), "3"},
        {"DOOR32.SYS blanks trimmed", DropFileKind::kDoor32, Door32(" 12 "), "12"},
        {"DOOR.SYS line 4", DropFileKind::kDoorSys, DoorSys("7"), "7"},
        {"Synchronet CALLINFO.BBS line 35", DropFileKind::kCallerInfo, CallerInfo(36, "2"), "2"},
        {"CALLINFO.BBS of 30 lines", DropFileKind::kCallerInfo, CallerInfo(30, ""), ""},
    };
    // Only the node is compared. For the 30-line file an empty node is the expected result, not a
    // failure.
    for (const Case& c : cases) {
        EXPECT_EQ(MapDropFile(c.kind, c.lines, true, 0).node, c.node) << c.name;
    }
}

}  // namespace
}  // namespace marchfield::test
