#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace test {

// Installs a message handler for as long as it lives and hands each message
// to `keep`; messages it does not keep go on to the previous handler.
class MessageTap {
public:
    using Keep = std::function<bool(QtMsgType, const char* category, const QString& message)>;

    explicit MessageTap(Keep keep) : m_keep(std::move(keep)) {
        m_outer = current();
        current() = this;
        m_previous = qInstallMessageHandler(&MessageTap::handler);
    }
    ~MessageTap() {
        qInstallMessageHandler(m_previous);
        current() = m_outer;
    }
    MessageTap(const MessageTap&) = delete;
    MessageTap& operator=(const MessageTap&) = delete;

private:
    static MessageTap*& current() {
        static MessageTap* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        MessageTap* self = current();
        if (self && self->m_keep(type, context.category, message)) return;
        if (self && self->m_previous) self->m_previous(type, context, message);
    }

    Keep m_keep;
    MessageTap* m_outer = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Collects the warnings logged while it is alive, with their category, so that
// a test can check what was reported and how often.
class WarningCapture {
public:
    struct Line {
        QString category;
        QString text;
    };

    qsizetype count() const { return lines.size(); }
    QString text() const {
        QStringList all;
        for (const Line& line : lines)
            all << line.category + QStringLiteral(": ") + line.text;
        return all.join(QLatin1Char('\n'));
    }

    std::vector<Line> lines;

private:
    MessageTap m_tap{[this](QtMsgType type, const char* category, const QString& message) {
        if (type != QtWarningMsg) return false;
        lines.push_back({QString::fromLatin1(category), message});
        return true;
    }};
};

// Collects the diagnostics of one logging category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* category)
        : m_tap([this, category](QtMsgType, const char* logged, const QString& message) {
              if (!logged || QLatin1String(logged) != QLatin1String(category)) return false;
              lines << message;
              return true;
          }) {}

    QStringList lines;

private:
    MessageTap m_tap;
};

} // namespace test
