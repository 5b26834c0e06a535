#pragma once

#include "platform/launchatlogin/LaunchAtLogin.h"

#include <vector>

namespace platform {

// The Boolean in memory, with every write recorded.
class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override {
        enabled = value;
        writes.push_back(value);
    }

    bool enabled = false;
    std::vector<bool> writes;
};

} // namespace platform
