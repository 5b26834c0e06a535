// Placeholder until the update check is built.
#include "VersionUpdate.h"

#include <memory>

namespace {
std::unique_ptr<VersionObserver>& slot() {
    static std::unique_ptr<VersionObserver> instance;
    return instance;
}
} // namespace

VersionObserver::VersionObserver() = default;
VersionObserver::~VersionObserver() = default;

void VersionObserver::setIsUpdated(bool value) {
    emit objectWillChange();
    m_isUpdated = value;
}

void VersionObserver::setLoading(bool value) {
    emit objectWillChange();
    m_loading = value;
}

void VersionObserver::checkVersion() {}

VersionObserver& versionObserver() {
    auto& instance = slot();
    if (!instance) instance = std::make_unique<VersionObserver>();
    return *instance;
}

void resetVersionObserver() {
    slot().reset();
}
