#pragma once

#include <QImage>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;
class WallpaperPreview;

// The "General" page of the preferences: start on login, the microphone
// shortcut's recorder and the wallpaper image with its preview.
//
// A chosen image is read and written as the PNG copy off the main thread (a
// camera photo takes a few hundred milliseconds); choices are handled one at
// a time in the order they were confirmed, and each result is applied here.
// Closing the page never waits for that work, which a file on a hung mount
// can hold up for good: a preview that comes back later is dropped, while a
// copy that was confirmed and written is still recorded.
class GeneralPreferencesView final : public QWidget {
    Q_OBJECT
public:
    // The launch-at-login setting and getWallpaperPath() as they are now.
    explicit GeneralPreferencesView(QWidget* parent = nullptr);
    GeneralPreferencesView(bool login, std::optional<QUrl> selectedURL, QWidget* parent = nullptr);
    ~GeneralPreferencesView() override;

    bool login() const { return m_login; }
    const std::optional<QUrl>& selectedURL() const { return m_selectedURL; }

    // "Select...": opens a file dialog of its own and returns at once.
    void select();
    // "Remove": forgets the chosen image; the copy stays on disk.
    void remove();

signals:
    // After the copy of each confirmed choice was written (true) or refused.
    void wallpaperCopyFinished(bool saved);

private:
    void setLogin(bool on);
    void setSelectedURL(std::optional<QUrl> url, QImage preview = {});
    void chosen(const QString& file);
    void loadPreview(const QUrl& url);

    bool m_login = false;
    std::optional<QUrl> m_selectedURL;
    quint64 m_previewRequest = 0; // the latest; older loads are dropped
    // What the worker's jobs still look at after the page has gone.
    struct JobState {
        std::atomic<bool> pageOpen{true}; // previews not started by the close are skipped
        // Main thread only: a choice being copied when "Remove" is pressed stays removed.
        quint64 removals = 0;
    };
    std::shared_ptr<JobState> m_jobs = std::make_shared<JobState>();
    QCheckBox* m_loginToggle = nullptr;
    WallpaperPreview* m_preview = nullptr;
    QPushButton* m_remove = nullptr;
    QThreadPool* m_worker = nullptr; // outlives the page while a job runs
};
