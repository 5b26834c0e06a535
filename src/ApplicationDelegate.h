#pragma once

// What the views ask of the application's delegate: close the popover, open
// or bring forward the preferences window. AppDelegate is the one the
// application runs with; tests put in their own.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void closePopover() = 0;
    virtual void openPreferenceWindow() = 0;

    // The application's delegate; null before one is set.
    static ApplicationDelegate* current();
    static void setCurrent(ApplicationDelegate* delegate);
};
