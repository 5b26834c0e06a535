#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace test {

// Collects the warnings logged while it is alive, with their category, so that
// a test can check what was reported and how often.
class WarningCapture {
public:
    struct Line {
        QString category;
        QString text;
    };

    WarningCapture() {
        current() = this;
        m_previous = qInstallMessageHandler(&WarningCapture::handler);
    }
    ~WarningCapture() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    qsizetype count() const { return lines.size(); }
    QString text() const {
        QStringList all;
        for (const Line& line : lines)
            all << line.category + QStringLiteral(": ") + line.text;
        return all.join(QLatin1Char('\n'));
    }

    std::vector<Line> lines;

private:
    static WarningCapture*& current() {
        static WarningCapture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current() && type == QtWarningMsg)
            current()->lines.push_back({QString::fromLatin1(context.category), message});
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace test
