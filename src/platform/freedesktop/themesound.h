#pragma once

#include <QByteArray>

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
