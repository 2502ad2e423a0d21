#include "app/overlaycontroller.h"

#include "app/cardpreviews.h"
#include "app/historycardmodel.h"
#include "app/historyfeed.h"
#include "app/overlaywindowcontroller.h"
#include "persistence/historyrepository.h"
#include "platform/freedesktop/desktopentryindex.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The body of a card, where a stored image is drawn: decoded at that size, for
// screens of up to twice the usual density.
constexpr QSize storedImageBounds {2 * 214, 2 * 146};

// What the view is drawn with off screen: a card of each kind, so that the fonts and
// symbols every opening needs are loaded (its own labels bring the Chinese ones).
// Never shown.
HistoryStore::Kept offScreenCards()
{
    const ClipboardSource source {QStringLiteral("org.corvel.Corvel"), QStringLiteral("Corvel")};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto card = [&](ClipboardPayload payload, int minutesAgo) {
        ClipboardItem item;
        item.id = QUuid::createUuid();
        item.payload = std::move(payload);
        item.source = source;
        item.createdAt = now.addSecs(-60LL * minutesAgo);
        item.lastUsedAt = item.createdAt;
        return item;
    };
    HistoryStore::Kept kept;
    kept.items = {
        card(ClipboardPayload::text(QStringLiteral("The quick brown fox, 0123456789 (#%&*).")), 0),
        card(
            ClipboardPayload::url(*WebLink::fromString(QStringLiteral("https://example.org/"))), 3),
        card(ClipboardPayload::image(ImageMetadata {1920, 1080, {}}), 90),
        card(ClipboardPayload::files(
                 {{QStringLiteral("/nonexistent/a.txt"), QStringLiteral("a.txt"), {}},
                     {QStringLiteral("/nonexistent/b.pdf"), QStringLiteral("b.pdf"), {}}}),
            60 * 30),
        card(ClipboardPayload::files(
                 {{QStringLiteral("/nonexistent/c.txt"), QStringLiteral("c.txt"), {}}}),
            60 * 24 * 40),
        card(ClipboardPayload::text(QStringLiteral("{\"key\": [1, 2, 3]}")), 60 * 24 * 400),
    };
    return kept;
}

// glibc keeps the heap that a listing or an opening freed; it goes back to the system
// only when asked.
void releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

OverlayController::OverlayController(Parts parts, QObject *parent)
    : QObject(parent)
    , m_repository(*parts.repository)
    , m_edits(*parts.edits)
    , m_linkPreviews(parts.linkPreviews)
    , m_makeView(std::move(parts.makeView))
    , m_desktopEntries(parts.desktopEntries)
    , m_window(parts.window ? std::move(parts.window) : std::make_unique<OverlayWindowController>())
    , m_feed(std::make_unique<HistoryFeed>(*parts.repository))
{
    // What an opening showed before the history was read is filled in once it is.
    connect(m_feed.get(), &HistoryFeed::historyRead, this, [this] {
        if (m_session && isShowing())
            m_session->reload();
        if (!m_feed->isPartial() && !isShowing()) {
            releaseFreedHeap();
            // Closed since it was read, as after an opening.
            m_release.start();
        }
    });
    // Left closed for a while, the overlay gives back the memory of the whole history;
    // it is read again beside the main thread when next opened.
    m_release.setSingleShot(true);
    m_release.setInterval(parts.releaseDelay);
    connect(&m_release, &QTimer::timeout, this, &OverlayController::releaseHistory);
    // Once the user is done with the overlay, not while typing into it: the search keys
    // are kept only while it is shown, and returning the heap takes a moment at
    // 100,000 items.
    connect(m_window.get(), &OverlayWindowController::hidden, this, [this] {
        if (m_session && !isShowing())
            m_session->disappear();
        QTimer::singleShot(0, this, [this] {
            if (m_session && !isShowing())
                m_session->history().releaseDerived();
            releaseFreedHeap();
        });
        m_release.start();
    });
}

OverlayController::~OverlayController()
{
    // The view refers to the session: the panel and its view go first.
    m_window.reset();
}

bool OverlayController::isShowing() const
{
    return m_window->isShowing();
}

std::unique_ptr<CardPreviews> OverlayController::makePreviews(bool linkPreviewsEnabled)
{
    CardPreviews::Services services;
    services.links = m_linkPreviews;
    services.linkPreviewsEnabled = linkPreviewsEnabled;
    services.images = m_repository.imageFileStore() ? &*m_repository.imageFileStore() : nullptr;
    services.desktopEntries = m_desktopEntries;
    return std::make_unique<CardPreviews>(std::move(services), storedImageBounds);
}

bool OverlayController::open(
    bool linkPreviewsEnabled, bool hideDuringScreenSharing, OverlaySession::Callbacks callbacks)
{
    auto previews = makePreviews(linkPreviewsEnabled);
    HistoryFeed *feed = m_feed.get();
    auto session = std::make_unique<OverlaySession>(
        m_repository, m_edits, [feed] { return feed->history(); }, std::move(callbacks));
    auto cards = std::make_unique<HistoryCardModel>(*session, *previews);
    QWidget *view = m_makeView ? m_makeView(*session, *cards) : new QWidget;

    // Showing replaces (and deletes) the previous view, which refers to the previous
    // session: only then may that go.
    // Without a screen the new view is gone and the new parts go with it; the old
    // view keeps its own.
    if (!m_window->show(view, hideDuringScreenSharing))
        return false;
    m_release.stop();
    m_cards = std::move(cards);
    m_session = std::move(session);
    m_previews = std::move(previews);
    m_session->appear();
    return true;
}

void OverlayController::close()
{
    m_window->hide();
}

void OverlayController::warmUp()
{
    // A long history is read beside the main thread: the hot key never waits for it.
    m_feed->readInBackground();
    (void)m_feed->history();
    if (m_desktopEntries)
        (void)m_desktopEntries->iconName(QStringLiteral("org.corvel.Corvel"));
    m_window->prepare();
    // At once, over cards of its own: the history is not waited for, and a copy made
    // right after start-up is not settled behind it.
    if (m_makeView)
        drawOffScreen();
    releaseFreedHeap();
}

void OverlayController::releaseHistory()
{
    if (isShowing() || !m_feed->release())
        return;
    // The hidden view's cards refer to the session's copy, which goes with it.
    if (m_session)
        m_session->releaseHistory();
    releaseFreedHeap();
}

void OverlayController::drawOffScreen()
{
    // Drawn once off screen, so that fonts, glyphs, symbols and style are loaded before
    // the first real opening. Without link previews: nothing is fetched for it.
    const auto previews = makePreviews(false);
    OverlaySession session(
        m_repository, m_edits, [] { return offScreenCards(); }, OverlaySession::Callbacks {});
    HistoryCardModel cards(session, *previews);
    const std::unique_ptr<QWidget> view(m_makeView(session, cards));
    session.appear();
    view->resize(1280, 332);
    QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&canvas);
    ++m_offScreenDrawings;
}
