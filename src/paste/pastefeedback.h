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
