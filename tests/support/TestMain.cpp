#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Every test binary gets a QApplication (widgets, timers, D-Bus) and runs with
// Qt's test paths, so it never touches the user's own settings.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
