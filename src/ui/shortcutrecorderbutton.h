#pragma once

#include "shortcuts/shortcut.h"
#include "shortcuts/shortcutmanager.h"

#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QKeyEvent;

// Shows an action's shortcut; once clicked, takes the next combination pressed on
// it. Keys are taken by where they sit on the keyboard, so a shortcut stays on the
// same keys whatever the layout. While it records, the global hot keys are released,
// so that pressing the current hot key records it instead of opening the history.
class ShortcutRecorderButton final : public QPushButton
{
    Q_OBJECT

public:
    using OnRecorded = std::function<void(const Shortcut &)>;

    // The manager's hot keys are suspended while recording; it may go first.
    explicit ShortcutRecorderButton(ShortcutManager &hotKeys, QWidget *parent = nullptr);
    ~ShortcutRecorderButton() override;

    // The text shown while not recording.
    void setCurrent(const QString &current);
    [[nodiscard]] const QString &current() const { return m_current; }
    // Called with each recorded shortcut, after recording has stopped.
    void setOnRecorded(OnRecorded onRecorded);

    [[nodiscard]] bool isRecording() const { return m_recording; }
    void startRecording();
    // Stops without recording anything.
    void stopRecording();

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void record(const QKeyEvent &press);
    void showState();

    QPointer<ShortcutManager> m_hotKeys;
    QString m_current;
    OnRecorded m_onRecorded;
    bool m_recording = false;
    std::optional<ShortcutManager::Suspension> m_suspension;
};
