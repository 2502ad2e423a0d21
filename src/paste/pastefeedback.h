#pragma once

#include "paste/pastecoordinator.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(corvelPaste)

// The one-line notice for the menu after a paste; absent for a successful paste,
// which clears any earlier notice.
[[nodiscard]] std::optional<QString> userNotice(const PasteResult &result);

// A paste or a copy is confirmed with a sound when the user wants sounds; a fallback
// is not, as its notice says more.
[[nodiscard]] bool playsSound(const PasteResult &result, bool soundEnabled);

// What the application does with a paste result: one log line, the sound, the notice.
class PasteFeedback final
{
public:
    explicit PasteFeedback(std::function<void()> playSound);

    // Logs "Paste result: <result>" at info level in corvel.paste, plays the sound
    // when it should, and returns the notice to show.
    [[nodiscard]] std::optional<QString> handle(const PasteResult &result, bool soundEnabled) const;

private:
    std::function<void()> m_playSound;
};

// A short sound of the freedesktop sound theme, played through libcanberra. Without
// an audio server, the theme or libcanberra itself, playing does nothing.
class ThemeSound final
{
public:
    explicit ThemeSound(QByteArray eventId = QByteArrayLiteral("complete"));
    ~ThemeSound();
    ThemeSound(const ThemeSound &) = delete;
    ThemeSound &operator=(const ThemeSound &) = delete;

    // Starts the sound and returns at once.
    void play();

private:
    QByteArray m_eventId;
    struct ca_context *m_context = nullptr;
};
