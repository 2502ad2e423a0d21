/*
 * Assembles the overlay's objects in a chain where later ones work on earlier ones: the repository
 * supplies the feed, the session uses repository and edits, the card model uses session and
 * previews, and the view uses session and model. Callers record items and set the plain members
 * first, then call open, which reads those members and rebuilds everything from the previews to
 * the view. What the session reports through its callbacks ends up in pastes, closings and
 * settingsOpenings. Failures while preparing the history or files end the process through qFatal,
 * so callers get no error to handle.
 */
#pragma once

#include "app/cardpreviews.h"
#include "app/historycardmodel.h"
#include "app/historyedits.h"
#include "app/historyfeed.h"
#include "app/overlaysession.h"
#include "app/usernotices.h"
#include "capture/clipboardparser.h"
#include "persistence/historyrepository.h"
#include "platform/freedesktop/desktopentryindex.h"
#include "stores/linkpreviewservice.h"
#include "testimages.h"
#include "ui/historyoverlayview.h"
#include "ui/overlaywidgets.h"
#include "ui/typefilteringsearchfield.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

// A real history in a temporary folder and one opening of the overlay over it, as the
// overlay controller makes it, with the picks recorded instead of pasted.
class OverlayFixture
{
public:
    struct Paste
    {
        ClipboardItem item;
        bool plainText = false;
    };

    OverlayFixture()
    {
        auto opened = HistoryRepository::open(m_folder.filePath(QStringLiteral("history")));
        if (!opened)
            qFatal("cannot open the history: %s", qPrintable(opened.error().description()));
        repository = std::move(*opened);
        feed = std::make_unique<HistoryFeed>(*repository);
        edits = std::make_unique<HistoryEdits>(notices);
    }

    [[nodiscard]] QString path(const QString &name) const { return m_folder.filePath(name); }

    // Records a capture captured minutesAgo before now (the feed follows).
    ClipboardItem record(ClipboardPayload payload, int minutesAgo = 0,
        std::optional<QByteArray> imageData = std::nullopt,
        ClipboardSource source = {QStringLiteral("org.example.Editor"), QStringLiteral("Editor")})
    {
        const ParsedClipboard capture {std::move(payload), std::move(source), {}, imageData};
        // The fingerprint is taken from the same capture that is stored. 60LL makes the product 64
        // bits wide; minutesAgo 42 gives a time 2520 seconds back, in UTC.
        auto recorded = repository->record(capture, ClipboardParser::fingerprint(capture),
            QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
        if (!recorded)
            qFatal("cannot record: %s", qPrintable(recorded.error().description()));
        return *recorded;
    }

    ClipboardItem recordText(const QString &text, int minutesAgo = 0)
    {
        return record(ClipboardPayload::text(text), minutesAgo);
    }

    // A picture with some shape, so that a scaled preview is recognisable.
    [[nodiscard]] static QImage picture(int width, int height, QColor from, QColor to)
    {
        // A QImage made from a size has undefined pixels, so the gradient must cover the whole
        // rectangle before the shapes are drawn.
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillRect(image.rect(), gradient);
        // The line grows with the picture so that it survives scaling: 26 pixels at a width of
        // 1600, and never below 2.
        painter.setPen(QPen(Qt::white, std::max(2, width / 60)));
        painter.setBrush(QColor(255, 255, 255, 90));
        painter.drawEllipse(QPointF(width * 0.35, height * 0.45), width * 0.18, width * 0.18);
        painter.drawRect(QRectF(width * 0.55, height * 0.3, width * 0.3, height * 0.45));
        return image;
    }

    // Writes an image file (or any bytes) under the fixture's folder and returns its path.
    QString writeFile(const QString &name, const QByteArray &bytes = {})
    {
        const QString file = path(name);
        // The name may contain subfolders, which are created here. The file is closed when out
        // goes out of scope, so its bytes are written before the caller uses the path.
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write(bytes);
        return file;
    }

    QString writeImage(const QString &name, const QImage &image)
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).path());
        // The format follows the suffix of the name, so a name without a known image suffix ends
        // in qFatal.
        if (!image.save(file))
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }

    // Opens the overlay: fresh stores, previews, model and view, then shown.
    void open(bool linkPreviewsEnabled = true, LinkPreviewService *links = nullptr)
    {
        // Taken down in the reverse order of building, because the view refers to the model and
        // session, and the model to the session and previews.
        view.reset();
        cards.reset();
        session.reset();
        previews.reset();
        pastes.clear();
        closings = 0;
        settingsOpenings = 0;
        CardPreviews::Services services;
        services.links = links;
        services.linkPreviewsEnabled = linkPreviewsEnabled;
        services.images = &*repository->imageFileStore();
        services.movieThumbnailer = movieThumbnailer;
        services.desktopEntries = desktopEntries;
        previews = std::make_unique<CardPreviews>(std::move(services), QSize(428, 292));
        OverlaySession::Callbacks callbacks;
        // The callbacks capture this, so the fixture must stay at its address while the session
        // lives. They only record: a close request is counted and leaves the view open.
        callbacks.onPaste = [this](const ClipboardItem &item, bool plainText) {
            pastes.append({item, plainText});
        };
        callbacks.onClose = [this] { ++closings; };
        callbacks.onOpenSettings = [this] { ++settingsOpenings; };
        HistoryFeed *kept = feed.get();
        HistoryRepository *listed = repository.get();
        // A function and not a snapshot: every call returns the history as it stands then.
        // listWhole is read here, so changing it takes effect at the next open.
        std::function<HistoryStore::Kept()> load = [kept] { return kept->history(); };
        if (listWhole)
            load = [listed] { return HistoryStore::Kept {*listed->fetchItems(), {}}; };
        session = std::make_unique<OverlaySession>(*repository, *edits, load, std::move(callbacks));
        cards = std::make_unique<HistoryCardModel>(*session, *previews);
        view = std::make_unique<HistoryOverlayView>(*session, *cards);
        // Sized before the session appears. Calling show() on the widget is left to the caller.
        view->resize(1280, 332);
        session->appear();
    }

    // Declared first and so destroyed last: the repository and all that works on its files are
    // gone before the folder is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<HistoryRepository> repository;
    std::unique_ptr<HistoryFeed> feed;
    // Where the overlay's changes go, and the notice their failures leave.
    UserNotices notices;
    std::unique_ptr<HistoryEdits> edits;
    // Read by open, as desktopEntries is, so it must be set before that call.
    QString movieThumbnailer;
    // The history as listed, nothing cut short, in place of the feed's.
    bool listWhole = false;
    // Where source icons are found; none when null.
    DesktopEntryIndex *desktopEntries = nullptr;
    std::unique_ptr<CardPreviews> previews;
    std::unique_ptr<OverlaySession> session;
    std::unique_ptr<HistoryCardModel> cards;
    std::unique_ptr<HistoryOverlayView> view;
    QList<Paste> pastes;
    int closings = 0;
    int settingsOpenings = 0;
};
