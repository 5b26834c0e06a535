#pragma once

#include "platform/windows/Windows.h"

#include <QPointer>
#include <QWidget>
#include <vector>

namespace platform {

// Records every application of window attributes, in order.
class FakeWindows final : public Windows {
public:
    struct Applied {
        QPointer<QWidget> window;
        WindowBehaviour behaviour;
        bool wasVisible; // already on screen when applied
    };

    void apply(QWidget& window, const WindowBehaviour& behaviour) override {
        applied.push_back({&window, behaviour, window.isVisible()});
    }
    bool canCoverDesktop() const override { return coversDesktop; }

    std::vector<Applied> applied;
    bool coversDesktop = true;
};

} // namespace platform
