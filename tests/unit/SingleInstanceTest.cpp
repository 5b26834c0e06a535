#include "platform/singleinstance/SingleInstance.h"

#include <gtest/gtest.h>

namespace {

// Displays as DISPLAY gives them become valid bus name elements, one per display.
TEST(SingleInstanceTest, BusNameIsValidAndDiffersPerDisplay) {
    const struct {
        const char* display;
        const char* name;
    } cases[] = {
        {":0", "app.vorlomax.VorloMAX.d_0"},     {":1", "app.vorlomax.VorloMAX.d_1"},
        {":1.0", "app.vorlomax.VorloMAX.d_1_0"}, {"localhost:10.0", "app.vorlomax.VorloMAX.dlocalhost_10_0"},
        {"", "app.vorlomax.VorloMAX.d"},         {"é:2", "app.vorlomax.VorloMAX.d__2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SingleInstance::busName(QString::fromUtf8(c.display)),
                  QString::fromLatin1(c.name))
            << c.display;
}

} // namespace
