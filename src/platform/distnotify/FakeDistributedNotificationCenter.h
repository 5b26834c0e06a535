#pragma once

#include "platform/distnotify/DistributedNotificationCenter.h"

#include <QStringList>

namespace platform {

// Records every post, in order.
class FakeDistributedNotificationCenter final : public DistributedNotificationCenter {
public:
    void post(const QString& name) override { posts.append(name); }

    QStringList posts;
};

} // namespace platform
