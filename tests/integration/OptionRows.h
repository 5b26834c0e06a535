#pragma once

#include "ContentView.h"
#include "Core/UserSettings.h"
#include "VersionUpdate.h"
#include "platform/bundle/Bundle.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"
#include "support/RecordingBundle.h"

#include <QPoint>

namespace app_test {

// Where the popover's option row `row` (in table order) lies inside it: the
// same view laid out here, over fakes, at the popover's size.
inline QPoint optionRowCentre(int row) {
    test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
    test::installFake<platform::Bundle, test::RecordingBundle>();
    UserSettings::resetSharedForTesting();
    VersionObserver version;
    ContentView view(UserSettings::shared(), version);
    view.resize(340, 400);
    const QPoint centre = view.optionFrame(row).center().toPoint();
    UserSettings::resetSharedForTesting();
    return centre;
}

} // namespace app_test
