// Placeholder until the recorder control is built.
#include "platform/shortcuts/ShortcutRecorder.h"

namespace platform {

ShortcutRecorder::ShortcutRecorder(ShortcutName name, QWidget* parent) : QWidget(parent), m_name(std::move(name)) {
    setMinimumWidth(130);
}

ShortcutRecorder::~ShortcutRecorder() = default;

} // namespace platform
