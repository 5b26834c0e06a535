// Placeholder until the preferences window is built.
#include "PrefrenceView.h"

PreferenceView::PreferenceView(int)
    : prefsWindowDelegate(std::make_shared<PreferenceViewWindowDelegate>()), window(new QWidget) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    prefsWindowDelegate->windowIsOpen = true;
    window->show();
}
