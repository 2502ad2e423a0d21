#pragma once

#include <QList>
#include <QString>

#include <utility>

// One thing the desktop session may or may not let Corvel do.
struct Capability
{
    bool available = false;
    // Why not, in a few words, when it is not available.
    QString reason;

    [[nodiscard]] static Capability yes() { return {true, {}}; }
    [[nodiscard]] static Capability no(QString reason) { return {false, std::move(reason)}; }
};

// What the backend chosen for this session can do. The application asks these, never
// which window system it runs on.
struct BackendCapabilities
{
    Capability readsClipboard;
    Capability knowsSourceApplication;
    Capability postsPasteKey;
    Capability globalHotKey;
    Capability placesStripAtBottom;
    Capability hidesFromScreenCapture;

    // Everything available; what a backend without limits reports.
    [[nodiscard]] static BackendCapabilities all()
    {
        const Capability yes = Capability::yes();
        return {yes, yes, yes, yes, yes, yes};
    }

    // Each capability with the words that name it in the log and in `corvel --status`.
    [[nodiscard]] QList<std::pair<QString, Capability>> named() const
    {
        return {
            {QStringLiteral("read the clipboard"), readsClipboard},
            {QStringLiteral("know the source application"), knowsSourceApplication},
            {QStringLiteral("post the paste key"), postsPasteKey},
            {QStringLiteral("global hot key"), globalHotKey},
            {QStringLiteral("place the strip at the bottom"), placesStripAtBottom},
            {QStringLiteral("hide from screen capture"), hidesFromScreenCapture},
        };
    }
};
