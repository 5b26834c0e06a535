/*
 * Doubles for preference domains, notification posting, the clock and the workspace that each
 * append one line per effect to a single process-wide list, so a test can check the order of
 * effects across services. JournalWorkspace makes a fresh JournalApp handle on every query;
 * handles compare equal by name and carry the workspace's results flag as it was when they were
 * made. JournalClock gives a fixed moment, journals sleeps and fails the test on any timer.
 * Nothing here clears the journal between tests.
 */
#pragma once

#include "platform/clock/Clock.h"
#include "platform/distnotify/DistributedNotificationCenter.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/workspace/Workspace.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

// Doubles of the services a switch touches that write every effect into one
// journal, so that a test can check the order across services.
namespace test {

// A function-local static, so every double writes to the same list, created on first use.
inline QStringList& journal() {
    static QStringList lines;
    return lines;
}

// Type and value, so that a Boolean written as a number shows.
inline QString describe(const QVariant& value) {
    // Date-times keep their milliseconds; other values use toString, so a Boolean shows as "bool
    // true" and a number as "int 1".
    const QString text = value.typeId() == QMetaType::QDateTime
                             ? value.toDateTime().toString(Qt::ISODateWithMs)
                             : value.toString();
    return QString::fromLatin1(value.typeName()) + QLatin1Char(' ') + text;
}

class JournalDomains final : public platform::PreferenceDomains {
public:
    // An empty optional removes the key; both branches journal, as "set <domain> <key> <type
    // value>" or "remove <domain> <key>".
    void setValue(const QString& key, const std::optional<QVariant>& value, const QString& domain) override {
        if (value) {
            values[domain].insert(key, *value);
            journal() << QStringLiteral("set %1 %2 %3").arg(domain, key, describe(*value));
        } else {
            values[domain].remove(key);
            journal() << QStringLiteral("remove %1 %2").arg(domain, key);
        }
    }
    bool synchronize(const QString& domain) override {
        journal() << QStringLiteral("sync %1").arg(domain);
        // The answer is scripted through synchronizeResult after the sync is journaled.
        return synchronizeResult;
    }
    QVariant value(const QString& key, const QString& domain) const override {
        // Reads are not journaled; a missing domain or key gives an invalid QVariant.
        return values.value(domain).value(key);
    }

    QHash<QString, QVariantMap> values;
    bool synchronizeResult = true;
};

class JournalCentre final : public platform::DistributedNotificationCenter {
public:
    void post(const QString& name) override { journal() << QStringLiteral("post %1").arg(name); }
};

class JournalClock final : public platform::Clock {
public:
    QDateTime now() const override { return moment; }
    void singleShot(std::chrono::milliseconds, std::function<void()>) override {
        // Only sleep is supported, so any timer request fails the test.
        ADD_FAILURE() << "no timers";
    }
    void sleep(std::chrono::microseconds pause) override {
        // Does not pause; it journals the length, e.g. "sleep 5000us".
        journal() << QStringLiteral("sleep %1us").arg(pause.count());
    }
    QDateTime moment = QDateTime(QDate(2026, 3, 4), QTime(9, 30, 15, 250), Qt::UTC);
};

// An application known by its name: every query hands out a fresh handle, as
// the real workspace does, and handles of one name are the same application.
class JournalApp final : public platform::RunningApplication {
public:
    JournalApp(QString name, QString bundleId, bool results, std::uint32_t window)
        : m_name(std::move(name)), m_bundleId(std::move(bundleId)), m_results(results), m_window(window) {}
    bool isEqual(const RunningApplication& other) const override {
        const auto* app = dynamic_cast<const JournalApp*>(&other);
        // Equal by name alone, so two handles made for one name count as one application.
        return app && app->m_name == m_name;
    }
    QString bundleIdentifier() const override { return m_bundleId; }
    qint64 processIdentifier() const override { return -1; }
    bool hide() override { return record("hide"); }
    bool unhide() override { return record("unhide"); }
    bool forceTerminate() override { return record("terminate"); }
    std::vector<std::uint32_t> hideableWindows() const override { return {m_window}; }

private:
    bool record(const char* action) {
        // Journals "<action> <name>" and answers with the results flag copied when the handle was
        // made.
        journal() << QStringLiteral("%1 %2").arg(QLatin1String(action), m_name);
        return m_results;
    }
    QString m_name;
    QString m_bundleId;
    bool m_results;
    std::uint32_t m_window;
};

class JournalWorkspace final : public platform::Workspace {
public:
    std::vector<platform::RunningApplicationRef> runningApplications() override {
        std::vector<platform::RunningApplicationRef> handles;
        // One fresh handle per added application, in the order added.
        for (const auto& [name, bundleId] : apps)
            handles.push_back(handle(name));
        return handles;
    }
    platform::RunningApplicationRef frontmostApplication() override {
        // An empty name means there is no frontmost application.
        return frontmost.isEmpty() ? nullptr : handle(frontmost);
    }
    bool open(const QUrl&) override { return false; }
    bool unhideWindows(const std::vector<std::uint32_t>& windows) override {
        QStringList ids;
        for (std::uint32_t w : windows)
            ids << QString::number(w);
        // Window ids are joined by commas, e.g. "unhide windows 101,102".
        journal() << QStringLiteral("unhide windows %1").arg(ids.join(QLatin1Char(',')));
        return results;
    }

    void add(const QString& name, const QString& bundleId = {}) { apps.emplace_back(name, bundleId); }
    // An unknown name gives nullptr; the current `results` is copied into each new handle, so
    // changing it later affects only handles made afterwards.
    platform::RunningApplicationRef handle(const QString& name) const {
        // Each application has one window, numbered from 101 in the order added.
        for (std::size_t i = 0; i < apps.size(); ++i)
            if (apps[i].first == name)
                return std::make_shared<JournalApp>(name, apps[i].second, results, std::uint32_t(101 + i));
        return nullptr;
    }

    std::vector<std::pair<QString, QString>> apps; // name, bundle identifier
    QString frontmost;
    bool results = true; // what hide, unhide and terminate answer
};

} // namespace test
