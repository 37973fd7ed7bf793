#include <gtest/gtest.h>

#include "platform/linux/x11/machine_load.hpp"

namespace lumenfold::x11 {
namespace {

TEST(MachineLoad, CoresToSpareNeedsThreeFreeNowAndOverTheLastMinute) {
    const struct {
        unsigned cores;
        double one_minute;
        unsigned running;
        bool spare;
    } table[] = {
        {8, 0.5, 1, true},                       // idle: only the caller runs
        {8, 5.0, 6, true},                       // three cores free by both counts
        {8, 5.1, 1, false},                      // a load that pauses at this moment
        {8, 0.5, 7, false},                      // a load that has just begun
        {8, 12.0, 12, false},                    // every core busy
        {2, 0.0, 1, false},                      // a machine of two cores never has three to spare
        {4, 1.0, 2, true},    {8, 0.0, 0, true}, // nothing counted as running
    };
    for (const auto& row : table)
        EXPECT_EQ(cores_to_spare_of(row.cores, row.one_minute, row.running), row.spare)
            << row.cores << " cores, load " << row.one_minute << ", " << row.running << " running";
}

} // namespace
} // namespace lumenfold::x11
