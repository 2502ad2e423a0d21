/*
 * Runs a real clipboard monitor against copies made by another process, has a paste coordinator
 * write one recorded item back to the clipboard, and checks that the history stays as it was. Each
 * data row gives the formats another application serves, whether the item goes out as plain text,
 * and the link expected from the copy. The coordinator's callback hands the fingerprint, deadline
 * and written formats to the monitor's suppress(), which is the only connection between the
 * writing and the watching side. The fixture is rebuilt for every row, so no history or
 * suppression carries over.
 */
#include "capture/clipboardmonitor.h"
#include "clipboardowners.h"
#include "paste/pastecoordinator.h"
#include "persistence/historyrepository.h"
#include "platform/x11/x11clipboardreader.h"
#include "platform/x11/x11clipboardwriter.h"
#include "platform/x11/x11keyinjector.h"
#include "testimages.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One pixel differs from the fill, so the picture is not a single flat colour.
QByteArray png()
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixel(2, 1, qRgb(250, 10, 10));
    return encodedImage(image, "PNG", 100);
}

} // namespace

// Corvel's own write comes back to it as a clipboard change like any other: the
// monitor must recognise it and leave the history alone.
class PasteEchoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ClipboardOwners> m_owners;
    std::unique_ptr<HistoryRepository> m_repository;
    std::unique_ptr<X11ClipboardReader> m_pasteboard;
    std::unique_ptr<ClipboardMonitor> m_monitor;

    [[nodiscard]] QString historyFolder() const
    {
        return m_folder->filePath(QStringLiteral("history"));
    }

    // A failed fetch counts as an empty list, so the QTRY_COMPARE calls on the size poll again
    // instead of dereferencing an error.
    [[nodiscard]] QList<ClipboardItem> items() const
    {
        const Result<QList<ClipboardItem>> items = m_repository->fetchItems();
        return items ? *items : QList<ClipboardItem> {};
    }

private Q_SLOTS:
    // A failing QVERIFY returns at once and leaves the later members null; cleanup() copes with
    // that, since resetting a null unique_ptr does nothing.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_folder->path());
        Result<std::unique_ptr<HistoryRepository>> repository
            = HistoryRepository::open(historyFolder());
        QVERIFY(repository);
        m_repository = std::move(*repository);
        m_pasteboard = std::make_unique<X11ClipboardReader>();
        QVERIFY(!m_pasteboard->error());
        m_monitor = std::make_unique<ClipboardMonitor>(
            *m_pasteboard, *m_repository, [] { return AppSettings {}; });
        m_monitor->start(std::chrono::milliseconds(50));
    }

    void cleanup()
    {
        // Reverse order of creation: the monitor was built on the reader and the repository, and
        // the folder holds the repository's files, so it is deleted last.
        m_monitor.reset();
        m_pasteboard.reset();
        m_repository.reset();
        m_owners.reset();
        m_folder.reset();
    }

    void ownWriteIsNotRecorded_data()
    {
        QTest::addColumn<ClipboardOwners::Served>("served");
        QTest::addColumn<bool>("plainText");
        // The link recorded from the copy; empty when it is no link.
        QTest::addColumn<QString>("link");

        QTest::addRow("text") << ClipboardOwners::Served {{"UTF8_STRING", "echo ü\r\n"}} << false
                              << QString();
        // The link is offered as text alone, so the link column stays empty and the check of the
        // recorded URL is skipped.
        QTest::addRow("link as text")
            << ClipboardOwners::Served {{"UTF8_STRING", "https://example.org/echo"}} << false
            << QString();
        QTest::addRow("plain text of a link")
            << ClipboardOwners::Served {{"UTF8_STRING", "https://example.org/echo"}} << true
            << QString();
        QTest::addRow("image") << ClipboardOwners::Served {{"image/png", png()}} << false
                               << QString();
        // Spelled as QUrl would not write it: the echo matches only if every step keeps it.
        const QByteArray written("https://Example.org:080/%7eecho?q=%2f");
        // The same bytes under both formats; a line of text/uri-list ends in CRLF, the plain text
        // has no line end.
        const ClipboardOwners::Served link {
            {"text/uri-list", written + "\r\n"}, {"UTF8_STRING", written}};
        // Of the spelling above only the host changes, Example.org to example.org; the port 080
        // and the lower-case escapes %7e and %2f stay.
        QTest::addRow("link") << link << false
                              << QStringLiteral("https://example.org:080/%7eecho?q=%2f");
        // Forms that read back as content of another kind or other bytes.
        QTest::addRow("plain text of an image")
            << ClipboardOwners::Served {{"image/png", png()}} << true << QString();
        QTest::addRow("plain text of files")
            << ClipboardOwners::Served {{"text/uri-list", "file:///tmp/one\r\nfile:///tmp/two\r\n"}}
            << true << QString();
        QImage photo(6, 5, QImage::Format_RGB32);
        photo.fill(Qt::darkYellow);
        QTest::addRow("image stored as JPEG, written as PNG")
            << ClipboardOwners::Served {{"image/jpeg", encodedImage(photo, "JPEG")}} << false
            << QString();
    }

    // Two copies from the other process fill the history, the older one is written back in
    // copy-only mode, and the list is compared with its state before the write.
    void ownWriteIsNotRecorded()
    {
        QFETCH(ClipboardOwners::Served, served);
        QFETCH(bool, plainText);
        QFETCH(QString, link);

        // Captured from another application, then something else is copied after it.
        QVERIFY(m_owners->start({}, served) >= 0);
        QTRY_COMPARE(items().size(), 1);
        // With a newer item on top, an echo taken for a new use of the older item would be visible
        // as a change of order.
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", "copied later"}}) >= 0);
        QTRY_COMPARE(items().size(), 2);
        const QList<ClipboardItem> before = items();
        // The list has the newest item first, so index 1 is the copy under test. The reference
        // points into before, which has to stay alive and unmodified until the last comparison.
        const ClipboardItem &item = before[1];
        if (!link.isEmpty()) {
            QVERIFY(item.payload.urlValue());
            QCOMPARE(item.payload.urlValue()->string(), link);
        }

        // It gets the folder the repository was opened with, because an image payload names its
        // file relative to that folder.
        X11ClipboardWriter writer(QGuiApplication::clipboard(), historyFolder());
        X11KeyInjector accessibility;
        PasteCoordinator coordinator(writer, accessibility, {},
            [this](const QString &fingerprint, const QDateTime &until, const QStringList &written) {
                m_monitor->suppress(fingerprint, until, written);
            });
        // Read before the paste: the wait below needs a count greater than this one, so it cannot
        // end on the state from before the write.
        const qint64 changeCount = m_pasteboard->changeCount();
        QCOMPARE(pasteAndWait(coordinator, item, plainText, true, nullptr), PasteResult::copied());
        // The paste must have set the suppression, and the monitor must not have used it up yet;
        // otherwise the later check that it is gone would prove nothing.
        QVERIFY(m_monitor->suppression());

        // The monitor has seen the write, and the echo used up the suppression.
        QTRY_VERIFY(m_pasteboard->changeCount() > changeCount
            && m_monitor->lastChangeCount() == m_pasteboard->changeCount());
        QVERIFY(!m_monitor->suppression());
        const QList<ClipboardItem> after = items();
        // The size rules out a new entry, the id at index 1 rules out a move to the top, and
        // lastUsedAt rules out a silent refresh of the old entry.
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[1].id, item.id);
        QCOMPARE(after[1].lastUsedAt, item.lastUsedAt);
    }
};

CORVEL_TEST(PasteEchoTest);
#include "pasteechotest.moc"
