#pragma once

#include "app/overlaysession.h"
#include "app/overlaywindowcontroller.h"
#include "platform/freedesktop/desktopentryindex.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class CardPreviews;
class HistoryCardModel;
class HistoryEdits;
class HistoryFeed;
class HistoryRepository;
class LinkPreviewService;
class QWidget;

// The overlay between the application model and the widgets: it keeps the history
// list between openings, makes each opening's session, previews and card model, has
// the view made for them and shows it in the overlay window.
class OverlayController final : public QObject
{
    Q_OBJECT

public:
    // Makes the overlay's widget for one opening; the widget is shown in the panel,
    // which owns it from then on.
    using ViewFactory = std::function<QWidget *(OverlaySession &, HistoryCardModel &)>;

    static constexpr std::chrono::milliseconds defaultReleaseDelay = std::chrono::minutes(1);

    struct Parts
    {
        // Not owned; they must outlive the controller.
        HistoryRepository *repository = nullptr;
        // Every change the overlay makes goes through these.
        HistoryEdits *edits = nullptr;
        LinkPreviewService *linkPreviews = nullptr;
        ViewFactory makeView;
        // Where source icons are looked up; null shows none. Not owned.
        DesktopEntryIndex *desktopEntries = nullptr;
        // Null: the session's screens and pointer.
        std::unique_ptr<OverlayWindowController> window;
        // How long the overlay stays closed before the kept history is let go.
        std::chrono::milliseconds releaseDelay = defaultReleaseDelay;
    };

    explicit OverlayController(Parts parts, QObject *parent = nullptr);
    ~OverlayController() override;

    [[nodiscard]] bool isShowing() const;
    // Opens the overlay afresh: new stores, selection, toast and previews. False when
    // there is no screen to show it on.
    bool open(bool linkPreviewsEnabled, bool hideDuringScreenSharing,
        OverlaySession::Callbacks callbacks);
    void close();
    // Reads what the first opening would otherwise wait for: the history and the
    // index of installed applications; and makes and draws the overlay's view off
    // screen once, so that its fonts, glyphs, symbols and style are loaded when the
    // hot key first opens it.
    void warmUp();
    // How often the view was drawn off screen; for tests.
    [[nodiscard]] int offScreenDrawings() const { return m_offScreenDrawings; }

    [[nodiscard]] OverlayWindowController &window() { return *m_window; }
    [[nodiscard]] HistoryFeed &feed() { return *m_feed; }
    // The current opening's parts; null before the first opening.
    [[nodiscard]] OverlaySession *session() const { return m_session.get(); }
    [[nodiscard]] HistoryCardModel *cards() const { return m_cards.get(); }
    [[nodiscard]] CardPreviews *previews() const { return m_previews.get(); }
    // Runs while the overlay is closed, until the history is let go; for tests.
    [[nodiscard]] const QTimer &releaseTimer() const { return m_release; }

private:
    [[nodiscard]] std::unique_ptr<CardPreviews> makePreviews(bool linkPreviewsEnabled);
    void drawOffScreen();
    void releaseHistory();

    HistoryRepository &m_repository;
    HistoryEdits &m_edits;
    LinkPreviewService *m_linkPreviews;
    ViewFactory m_makeView;
    DesktopEntryIndex *m_desktopEntries;
    std::unique_ptr<OverlayWindowController> m_window;
    std::unique_ptr<HistoryFeed> m_feed;
    std::unique_ptr<CardPreviews> m_previews;
    std::unique_ptr<OverlaySession> m_session;
    std::unique_ptr<HistoryCardModel> m_cards;
    int m_offScreenDrawings = 0;
    // Runs only while the overlay is closed, once.
    QTimer m_release;
};
