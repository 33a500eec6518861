#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backup/KeptRestoreCopies.h"

namespace {

// The room a restore's message and the maintenance program's question give: tenths of a MB,
// then of a GB from 1024 MB on (a rounding that reaches 1024 MB is shown in GB), always with
// a point.
TEST(KeptRestoreCopies, RoomInWords) {
    constexpr int64_t MB = 1024 * 1024;
    const struct {
        int64_t Bytes;
        const char* Text;
    } cases[] = {
        {0, "0 MB"},
        {1000, "under 0.1 MB"},
        {MB / 10, "0.1 MB"},
        {3 * MB + MB / 4, "3.3 MB"},
        {1024 * MB - 1, "1.0 GB"},
        {1536 * MB, "1.5 GB"},
        {int64_t{25} * 1024 * MB, "25.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRoom(c.Bytes), c.Text) << c.Bytes;
}

}  // namespace
