#pragma once

#include "platform/Service.h"
#include "support/QtPrinters.h"

#include <memory>

namespace test {

// Installs a fresh fake as the backend of `Interface` and hands back the fake
// so the test can script and inspect it.
template <class Interface, class Fake, class... Args> Fake* installFake(Args&&... args) {
    return platform::Service<Interface>::install(std::make_unique<Fake>(std::forward<Args>(args)...));
}

} // namespace test
