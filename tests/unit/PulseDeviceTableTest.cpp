#include "platform/audio/PulseDeviceTable.h"

#include <gtest/gtest.h>

using platform::AudioObjectID;
using platform::PulseDeviceTable;
using Kind = PulseDeviceTable::Kind;

// Ids follow the PulseAudio name, so that a device that comes back after the
// server restarted is the same device to everyone holding its id.
TEST(PulseDeviceTableTest, DeviceThatComesBackKeepsItsIdAndReportsAMuteChangeAcrossTheGap) {
    PulseDeviceTable table;
    table.update(Kind::Source, 4, "mic", QStringLiteral("Mic"), false, 1.0f);
    table.update(Kind::Sink, 4, "mic", QStringLiteral("Sink named alike"), false, 1.0f);
    const AudioObjectID mic = table.idOf(Kind::Source, 4);
    const AudioObjectID sink = table.idOf(Kind::Sink, 4);
    EXPECT_NE(mic, sink) << "the name is only unique within its kind";

    table.clear(); // the server went away
    EXPECT_EQ(table.find(mic), nullptr);
    // Back under another index, muted by the server's device restore.
    EXPECT_TRUE(table.update(Kind::Source, 9, "mic", QStringLiteral("Mic"), true, 1.0f));
    EXPECT_EQ(table.idOf(Kind::Source, 9), mic);
    EXPECT_FALSE(table.update(Kind::Sink, 7, "mic", QStringLiteral("Sink named alike"), false, 1.0f));
    EXPECT_EQ(table.idOf(Kind::Sink, 7), sink);

    // A new device gets a new id, never one of the devices seen before.
    table.update(Kind::Source, 10, "other", QStringLiteral("Other"), false, 1.0f);
    const AudioObjectID other = table.idOf(Kind::Source, 10);
    EXPECT_NE(other, mic);
    EXPECT_NE(other, sink);
}

TEST(PulseDeviceTableTest, TwoLiveDevicesNeverShareAnId) {
    PulseDeviceTable table;
    table.update(Kind::Source, 1, "mic", QStringLiteral("Mic"), false, 1.0f);
    const AudioObjectID first = table.idOf(Kind::Source, 1);
    // A second object under the same name while the first still lives.
    table.update(Kind::Source, 2, "mic", QStringLiteral("Mic"), false, 1.0f);
    EXPECT_NE(table.idOf(Kind::Source, 2), first);
    EXPECT_EQ(table.ids().size(), 2u);
}
