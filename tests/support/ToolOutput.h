#pragma once

#include "SessionTools.h"

#include <gtest/gtest.h>

namespace test {

// The trimmed standard output of a tool that must succeed: a failure fails
// the running test, with what the tool said on standard error.
inline QString toolOutput(const QString& program, const QStringList& args) {
    const ToolRun r = run(program, args);
    EXPECT_TRUE(r.ok()) << program.toStdString() << " " << args.join(' ').toStdString()
                        << " failed: " << r.errors.toStdString();
    return r.text();
}

} // namespace test
