#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// One option of the presentation mode. Making one stores its state at once
// under its id; the name is for display and never stored.
struct OptionItem {
    OptionItem(QString id, QString name, bool isOn);

    QString id;
    QString name;
    bool isOn;
};

// The persisted state of the presentation mode. Every write announces the
// coming change (objectWillChange) and is stored in the user defaults at once.
class UserSettings final : public QObject {
    Q_OBJECT
public:
    UserSettings();

    static UserSettings& shared();
    // Tests only: forget the shared instance so the next shared() starts afresh.
    static void resetSharedForTesting();

    const QList<OptionItem>& options() const { return m_options; }
    void setOptions(QList<OptionItem> options);
    // Read, change a copy, write back: one announcement, every key rewritten.
    void modifyOptions(const std::function<void(QList<OptionItem>&)>& change);

    bool vorloIsOn() const { return m_vorloIsOn; }
    void setVorloIsOn(bool on);

signals:
    void objectWillChange();

private:
    QList<OptionItem> m_options;
    bool m_vorloIsOn = false;
};
