#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace test {

// Collects the diagnostics of one logging category while it lives.
class LogCapture {
public:
    explicit LogCapture(const char* category) : m_category(category) {
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        current() = this;
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;

private:
    static LogCapture*& current() {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        LogCapture* self = current();
        if (self && context.category &&
            QString::fromLatin1(context.category) == QLatin1String(self->m_category))
            self->lines << message;
        else if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    const char* m_category;
    QtMessageHandler m_previous = nullptr;
};

} // namespace test
