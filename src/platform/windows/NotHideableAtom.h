#pragma once

namespace platform {

// A CARDINAL window property: 0 keeps the window shown when its application
// is hidden. Set by markNotHideable(), read by the X11 workspace.
inline constexpr char kNotHideableAtomName[] = "_VORLO_CANHIDE";

} // namespace platform
