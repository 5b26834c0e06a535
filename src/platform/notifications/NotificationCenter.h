#pragma once

#include <QString>
#include <functional>
#include <map>

namespace platform {

// The in-process notification centre: observers by name, delivered
// synchronously on the posting thread, in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void()>;
    using Token = int;

    static NotificationCenter& defaultCenter();

    Token addObserver(const QString& name, Observer observer);
    void removeObserver(Token token);
    // Every observer of `name` has run when this returns. Observers may add or
    // remove observers while a post is under way.
    void post(const QString& name);

private:
    struct Entry {
        QString name;
        Observer observer;
    };
    std::map<Token, Entry> m_entries; // ordered by token, so by registration
    Token m_next = 0;
};

} // namespace platform
