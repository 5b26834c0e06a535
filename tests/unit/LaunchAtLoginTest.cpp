// Launch at login as an XDG autostart entry, under a private XDG_CONFIG_HOME
// whose path has spaces and quotes in it.
#include "platform/launchatlogin/XdgLaunchAtLogin.h"
#include "support/LogCapture.h"
#include "support/SessionTools.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using platform::XdgLaunchAtLogin;

// Sets a variable for a scope and, when destroyed, restores the value it had before or unsets it
// if it had none.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentVariable() {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Removes the variable now; the destructor still puts back the value from before construction.
    void unset() { qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns false instead of asserting, so callers wrap it in ASSERT_TRUE.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

class LaunchAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base.isValid());
        // Quotes and a literal $HOME in the folder name break any step that passes the path
        // unquoted to a shell or a key file.
        configHome = base.filePath(QStringLiteral("config with 'single' \"double\" $HOME"));
        ASSERT_TRUE(QDir().mkpath(configHome));
    }
    QString entryPath() const { return configHome + QStringLiteral("/autostart/vorlomax.desktop"); }

    QTemporaryDir base;
    QString configHome;
};

TEST_F(LaunchAtLoginTest, OnWritesAnEntryForThisProgramAndOffRemovesIt) {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", configHome.toUtf8());
    // The factory takes the entry's place from XDG_CONFIG_HOME, set just above.
    auto login = platform::makeXdgLaunchAtLogin();
    EXPECT_FALSE(login->isEnabled());

    login->setEnabled(true);
    EXPECT_TRUE(login->isEnabled());
    const QByteArray entry = readFile(entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    const QString exec =
        QStringLiteral("\nExec=\"%1\"\n").arg(QCoreApplication::applicationFilePath()); // a plain build path
    EXPECT_TRUE(entry.contains(exec.toUtf8())) << entry.toStdString();
    // Written through a temporary file that is renamed; nothing else is left.
    EXPECT_EQ(QDir(configHome + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("vorlomax.desktop")});

    // A second switch on must leave a byte-identical entry.
    login->setEnabled(true); // again: the same single entry
    EXPECT_EQ(readFile(entryPath()), entry);

    // Capture starts only now, so only the two switch-offs are checked for log lines.
    test::LogCapture log("vorlo.login");
    login->setEnabled(false);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(login->isEnabled());
    login->setEnabled(false); // nothing to remove: no complaint
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(LaunchAtLoginTest, TheDesktopLauncherRunsExactlyTheProgramAtAnAwkwardPath) {
    // A program whose folder and name need every kind of quoting; it says how
    // many arguments it got, so a badly split Exec shows.
    const QString folder = configHome + QStringLiteral("/bin \\ back `tick` semi;colon");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/vorlo max");
    const QString marker = base.filePath(QStringLiteral("marker"));
    ASSERT_TRUE(
        writeFile(program, QStringLiteral("#!/bin/sh\necho \"ran $#\" > '%1'\n").arg(marker).toUtf8()));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    XdgLaunchAtLogin login(entryPath(), program);
    login.setEnabled(true);
    // Runs the entry through the desktop launcher, which parses its Exec line as a session would.
    const auto launched = test::run(QStringLiteral("gio"), {QStringLiteral("launch"), entryPath()});
    ASSERT_TRUE(launched.ok()) << launched.errors.toStdString();
    // Waits for the trailing newline so a half-written marker is not read.
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(marker) && readFile(marker).endsWith('\n'); }));
    // "ran 0" means the program got no arguments, so Exec split into exactly one word.
    EXPECT_EQ(readFile(marker), QByteArray("ran 0\n"));
}

TEST_F(LaunchAtLoginTest, TheSessionsAutostartFindsAProgramWithPercentInItsPath) {
    // systemd's generator turns autostart entries into the session's units
    // (GNOME, KDE); it unquotes Exec first and then looks for the program.
    const QString generator =
        QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
    if (!QFileInfo(generator).isExecutable()) GTEST_SKIP() << "no systemd xdg-autostart generator here";
    for (const char* folder : {"bin 100%", "bin100%d"}) { // with and without a character that needs quotes
        SCOPED_TRACE(folder);
        const QString program = base.filePath(QString::fromUtf8(folder)) + QStringLiteral("/vorlomax");
        ASSERT_TRUE(writeFile(program, "#!/bin/sh\n"));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        XdgLaunchAtLogin(entryPath(), program).setEnabled(true);

        QTemporaryDir units;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        // Pointing XDG_CONFIG_DIRS at a missing folder keeps system-wide autostart entries out, so
        // only this test's entry yields a unit.
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), units.filePath(QStringLiteral("none")));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The generator takes three output folders; all are the same here so the unit is found in
        // one place.
        run.start(generator, {units.path(), units.path(), units.path()});
        ASSERT_TRUE(run.waitForFinished(10000));
        const QByteArray said = run.readAll();
        const QStringList made =
            QDir(units.path()).entryList({QStringLiteral("*vorlomax*.service")}, QDir::Files);
        ASSERT_EQ(made.size(), 1) << said.toStdString();
        // The generator found the program after unquoting Exec, so the percent sign survived.
        EXPECT_FALSE(said.contains("does not exist")) << said.toStdString();
    }
}

TEST(LaunchAtLoginExecTest, QuotesAndEscapesByTheDesktopEntryRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/vorlomax", R"("/usr/bin/vorlomax")"},
        {"/opt/my app/vorlomax", R"("/opt/my app/vorlomax")"},
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c`", R"("/a\\$b\\`c\\`")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/a%fb", R"("/a%fb")"}, // no field codes inside quotes: %% only outside them
        {"/a'b;c&d|e", R"("/a'b;c&d|e")"},
        {"/a\nb\tc", R"("/a\nb\tc")"},
    };
    for (const auto& [program, value] : cases)
        EXPECT_EQ(XdgLaunchAtLogin::execValue(QString::fromUtf8(program)), QString::fromUtf8(value))
            << program;
}

TEST_F(LaunchAtLoginTest, AnEntryCountsUnlessItIsHidden) {
    // Only Hidden=true in the [Desktop Entry] group turns the entry off, with spaces around = and
    // CRLF line ends allowed; a longer key or the same key in another group does not count.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\nExec=x\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHiddenX=true\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n", true},
        {"[Desktop Entry]\r\nHidden=true\r\n", false},
    };
    XdgLaunchAtLogin login(entryPath(), QStringLiteral("/usr/bin/vorlomax"));
    for (const auto& [content, enabled] : cases) {
        ASSERT_TRUE(writeFile(entryPath(), content));
        EXPECT_EQ(login.isEnabled(), enabled) << content;
    }
    // Switching on replaces a hidden entry with one that counts.
    login.setEnabled(true);
    EXPECT_TRUE(login.isEnabled());
}

TEST_F(LaunchAtLoginTest, AFifoInTheEntrysPlaceReadsAsOffWithoutWaitingForAWriter) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entryPath()).path()));
    // Opening a FIFO for reading can block until a writer appears; isEnabled must answer without
    // that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(entryPath()).constData(), 0600), 0);
    XdgLaunchAtLogin login(entryPath(), QStringLiteral("/usr/bin/vorlomax"));
    EXPECT_FALSE(login.isEnabled());
}

TEST_F(LaunchAtLoginTest, WithoutAnAbsoluteXdgConfigHomeTheEntryGoesUnderDotConfig) {
    EnvironmentVariable home("HOME", base.path().toUtf8());
    // HOME points at the temporary folder, so the fallback .config lands inside it.
    EnvironmentVariable xdg("XDG_CONFIG_HOME", "");
    const QString expected = base.path() + QStringLiteral("/.config/autostart/vorlomax.desktop");
    // An empty or relative XDG_CONFIG_HOME is ignored and the entry goes under HOME/.config.
    for (const char* value : {"", "relative/config"}) {
        qputenv("XDG_CONFIG_HOME", value);
        auto login = platform::makeXdgLaunchAtLogin();
        login->setEnabled(true);
        EXPECT_TRUE(QFile::exists(expected)) << value;
        login->setEnabled(false);
        EXPECT_FALSE(QFile::exists(expected)) << value;
    }
    // An unset variable falls back to the same place.
    xdg.unset();
    platform::makeXdgLaunchAtLogin()->setEnabled(true);
    EXPECT_TRUE(QFile::exists(expected));
}

TEST_F(LaunchAtLoginTest, AFolderThatCannotBeMadeIsLoggedAndNotReportedAsOn) {
    // A file stands where the autostart folder should be.
    ASSERT_TRUE(writeFile(configHome + QStringLiteral("/autostart"), "not a folder"));
    XdgLaunchAtLogin login(entryPath(), QStringLiteral("/usr/bin/vorlomax"));
    test::LogCapture log("vorlo.login");
    login.setEnabled(true);
    // A failed switch-on leaves isEnabled false and logs exactly one line.
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(log.lines.size(), 1);
}

} // namespace
