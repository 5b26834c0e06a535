/*
 * Keeps observers in a map keyed by rising tokens. post first collects the matching tokens, so an
 * observer added during delivery waits for the next post, and one removed during delivery is
 * skipped.
 */
#include "platform/notifications/NotificationCenter.h"

#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // A function-local static is created on first use.
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer) {
    const Token token = m_next++;
    m_entries.emplace(token, Entry{name, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    m_entries.erase(token);
}

void NotificationCenter::post(const QString& name) {
    std::vector<Token> targets;
    for (const auto& [token, entry] : m_entries)
        if (entry.name == name) targets.push_back(token);
    for (Token token : targets) {
        auto it = m_entries.find(token);
        if (it == m_entries.end()) continue;     // removed by an earlier observer
        // The copy keeps the callable alive even if it removes its own entry while running.
        Observer observer = it->second.observer; // survive self-removal
        observer();
    }
}

} // namespace platform
