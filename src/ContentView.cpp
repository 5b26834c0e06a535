// Placeholder until the popover content is built.
#include "ContentView.h"

ContentView::ContentView(UserSettings& settings, VersionObserver& versionObserver, QWidget* parent)
    : QWidget(parent), settings(settings), versionObserver(versionObserver) {}

ContentView::~ContentView() = default;
