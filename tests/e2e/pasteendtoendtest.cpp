/*
 * Pastes items into text fields and terminals running as other processes and checks what arrives
 * there, what stays on the clipboard and which result the coordinator reports. A test starts a
 * target, captures it while it is active, gives the focus to a window of this process, and then
 * lets the coordinator bring the target back and paste. The writer, key injector, coordinator and
 * focus window are shared by all tests, while init() clears the window and the closing counter
 * before each one. The window doubles as a detector: text in it means that a paste went to the
 * wrong place.
 */
#include "clipboardtool.h"
#include "paste/pastecoordinator.h"
#include "pasteresultprinting.h"
#include "pastetargets.h"
#include "platform/x11/x11clipboardwriter.h"
#include "platform/x11/x11frontmostwindow.h"
#include "platform/x11/x11keyinjector.h"
#include "testregistry.h"
#include "waitforanswer.h"

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace E2e;

namespace {

enum class Field { qt, gtk };

// The fingerprint is the same 64 characters for every item. That is enough here, because the
// coordinator gets an empty suppression callback and no monitor compares fingerprints.
ClipboardItem makeItem(ClipboardPayload payload)
{
    ClipboardItem item;
    item.id = QUuid::createUuid();
    item.payload = std::move(payload);
    item.fingerprint = QString(64, QLatin1Char('f'));
    return item;
}

} // namespace

// The whole paste path against real applications: a text field in another process
// is captured as the target, the focus moves to a window of this process (as it does
// to the overlay), and the real coordinator pastes.
class PasteEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared after m_folder, whose path its initialiser reads. Image payloads are looked up
    // below this "support" folder.
    X11ClipboardWriter m_writer {
        QGuiApplication::clipboard(), m_folder.filePath(QStringLiteral("support"))};
    X11KeyInjector m_accessibility;
    // Takes the focus in place of the overlay. As a widget member it needs the application object
    // to exist before the test object is constructed.
    QPlainTextEdit m_elsewhere;
    int m_overlayClosings = 0;
    // Declared last because it is built from the writer and the injector: members are initialised
    // in order of declaration and destroyed in reverse.
    PasteCoordinator m_coordinator {m_writer, m_accessibility, [this] { ++m_overlayClosings; }, {}};

    [[nodiscard]] bool focusElsewhere() { return activateWindow(quint32(m_elsewhere.winId())); }

    // Makes the window active and captures it as the target, as opening the overlay
    // does, then moves the focus away as the overlay takes it; null if a step fails.
    [[nodiscard]] std::unique_ptr<X11WindowTarget> captureThenLeave(quint32 window)
    {
        if (!activateWindow(window))
            return nullptr;
        auto target = X11FrontmostWindow().currentTarget();
        // Another window may have become active in between, so the captured id is compared before
        // the focus moves; otherwise the test would paste into a stranger's window.
        if (!target || target->window() != window || !focusElsewhere())
            return nullptr;
        return target;
    }

    // Creates an empty file; its directory must exist already. A helper that returns a value
    // cannot use QVERIFY, so a failure ends the whole run.
    QString makeFile(const QString &name)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_elsewhere.setWindowTitle(QStringLiteral("Corvel test: elsewhere"));
        m_elsewhere.resize(300, 100);
        m_elsewhere.show();
        // The window manager can only activate a window that is on the screen, and every
        // captureThenLeave() depends on this one.
        QVERIFY(QTest::qWaitForWindowExposed(&m_elsewhere));
    }

    void init()
    {
        // Runs before every data row too, so a count of 1 means one closing in that row.
        m_elsewhere.clear();
        m_overlayClosings = 0;
    }

    // Terminals hand Ctrl+V to the program they run: each gets its own chord, and the
    // text arrives exactly as recorded, every line of it, with nothing added.
    void pastesIntoTerminals_data()
    {
        QTest::addColumn<TerminalReader::Emulator>("emulator");
        QTest::addColumn<QString>("text");
        // Characters of several bytes, a tab and inner newlines, with no newline at the end: each
        // could be lost or changed on the way through a terminal.
        const QString lines
            = QStringLiteral("echo 第一行 one\nsecond\tline\nno newline at the end");
        const QString withNewline = QStringLiteral("ls -l | wc -l\n");
        using E = TerminalReader::Emulator;
        QTest::addRow("xterm, through PRIMARY") << E::xterm << lines;
        QTest::addRow("xterm, a trailing newline") << E::xterm << withNewline;
        // It asks before pasting more than one line, as its protection against pasted
        // commands: that question is the user's to answer.
        QTest::addRow("xfce4-terminal")
            << E::xfce4Terminal << QStringLiteral("echo 第一行 one\tand more");
        QTest::addRow("lxterminal") << E::lxterminal << lines;
    }

    // The terminal runs a reader that waits for exactly the expected number of bytes and then
    // publishes them as a file, which is compared with the text.
    void pastesIntoTerminals()
    {
        QFETCH(TerminalReader::Emulator, emulator);
        QFETCH(QString, text);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TerminalReader terminal(emulator, folder.path());
        // The size is counted in UTF-8 bytes, not characters: "echo 第一行 one\tand more" has 21
        // characters but 27 bytes, since each of the three Chinese ones takes three. A count of 21
        // would end the reading six bytes early.
        QVERIFY(terminal.start(text.toUtf8().size()));
        const std::unique_ptr<X11WindowTarget> target = captureThenLeave(terminal.window());
        QVERIFY(target);

        QCOMPARE(pasteAndWait(m_coordinator, makeItem(ClipboardPayload::text(text)), false, false,
                     target.get()),
            PasteResult::pasted());
        // A reported paste only means that the keys were sent; the terminal still has to fetch the
        // text and the reader to store it.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.received().has_value(), 10000);
        QCOMPARE(QString::fromUtf8(*terminal.received()), text);
    }

    void pastesIntoTheCapturedField_data()
    {
        QTest::addColumn<Field>("field");
        QTest::addColumn<ClipboardPayload>("payload");
        QTest::addColumn<bool>("plainText");
        QTest::addColumn<QString>("expected");

        const QString text = QStringLiteral("Grüße, 世界 – paste");
        // Pasted exactly as copied, escapes and all.
        const QString linkText = QStringLiteral("https://example.org/%7epath?q=1&r=%c3%bc");
        const WebLink link = WebLink::fromString(linkText).value();
        // No such file exists. The plain text is made from the recorded size alone, 800 by 600, so
        // the row passes without the image.
        const ClipboardPayload goneImage
            = ClipboardPayload::image({800, 600, QStringLiteral("Images/gone.png")});

        QTest::addRow("text into Qt") << Field::qt << ClipboardPayload::text(text) << false << text;
        QTest::addRow("link into Qt")
            << Field::qt << ClipboardPayload::url(link) << false << linkText;
        QTest::addRow("plain text of an image into Qt")
            << Field::qt << goneImage << true << QStringLiteral("图片 800 × 600");
        QTest::addRow("text into GTK")
            << Field::gtk << ClipboardPayload::text(text) << false << text;
        QTest::addRow("link into GTK")
            << Field::gtk << ClipboardPayload::url(link) << false << linkText;
        QTest::addRow("plain text of a link into GTK")
            << Field::gtk << ClipboardPayload::url(link) << true << linkText;
    }

    void pastesIntoTheCapturedField()
    {
        QFETCH(Field, field);
        QFETCH(ClipboardPayload, payload);
        QFETCH(bool, plainText);
        QFETCH(QString, expected);

        // Both fields are constructed but only the row's own is started; the destructor of the
        // other finds no running process and does nothing.
        QtTextField qtField;
        GtkTextField gtkField;
        const bool started = field == Field::qt ? qtField.start() : gtkField.start();
        QVERIFY(started);
        const quint32 window = field == Field::qt ? qtField.window() : gtkField.window();
        const std::unique_ptr<X11WindowTarget> target = captureThenLeave(window);
        QVERIFY(target);

        // Installed before the paste, so that a request arriving while pasteAndWait() is still
        // running is counted.
        const TextRequestCounter requests;
        QCOMPARE(pasteAndWait(m_coordinator, makeItem(payload), plainText, false, target.get()),
            PasteResult::pasted());
        QCOMPARE(m_overlayClosings, 1);

        if (field == Field::qt) {
            QTRY_COMPARE(qtField.text(), expected);
        } else {
            // GTK asks for the text asynchronously; once this process has answered, a
            // key pressed later reaches the field after the text.
            QTRY_VERIFY(requests.count() > 0);
            // Return goes to whichever window is active, so this relies on the paste having
            // brought the field to the front. It also ends the field's process, so it can be
            // called only once.
            QCOMPARE(gtkField.finish(), std::optional(expected));
        }
        QCOMPARE(m_elsewhere.toPlainText(), QString());
    }

    void filesArePastedAsUrisAndPaths()
    {
        // Opening a file for writing does not create missing directories.
        QDir(m_folder.path()).mkpath(QStringLiteral("docs"));
        // The space tells the two forms apart: the pasted path keeps it, while the URI has
        // "report%201.txt".
        const QString first = makeFile(QStringLiteral("docs/report 1.txt"));
        const QString second = makeFile(QStringLiteral("docs/notes.md"));
        QtTextField field;
        QVERIFY(field.start());
        const std::unique_ptr<X11WindowTarget> target = captureThenLeave(field.window());
        QVERIFY(target);

        QCOMPARE(pasteAndWait(m_coordinator,
                     makeItem(ClipboardPayload::files({{first, QStringLiteral("report 1.txt"), {}},
                         {second, QStringLiteral("notes.md"), {}}})),
                     false, false, target.get()),
            PasteResult::pasted());

        // The paths are separated by a newline with none after the last, whereas in the URI list
        // below every entry ends in CRLF.
        QTRY_COMPARE(field.text(), first + QLatin1Char('\n') + second);
        QCOMPARE(readClipboard("text/uri-list"),
            QUrl::fromLocalFile(first).toEncoded() + "\r\n"
                + QUrl::fromLocalFile(second).toEncoded() + "\r\n");
    }

    // The target is passed along although only a copy is asked for, so the test shows that the
    // copy-only flag, not a missing target, prevents the paste.
    void copyOnlyLeavesTheFieldAlone()
    {
        QtTextField field;
        QVERIFY(field.start());
        const std::unique_ptr<X11WindowTarget> target = captureThenLeave(field.window());
        QVERIFY(target);

        QCOMPARE(
            pasteAndWait(m_coordinator, makeItem(ClipboardPayload::text(QStringLiteral("copied"))),
                false, true, target.get()),
            PasteResult::copied());
        // The overlay closes after a plain copy too.
        QCOMPARE(m_overlayClosings, 1);
        QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("copied"));

        // A key typed into the field afterwards arrives alone: no paste came before it.
        QVERIFY(activateWindow(field.window()));
        QCOMPARE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("x")})
                     .exitCode,
            0);
        QTRY_COMPARE(field.text(), QStringLiteral("x"));
        QCOMPARE(m_elsewhere.toPlainText(), QString());
    }

    // The target is captured while its window exists and is gone by the time of the paste. The
    // item must still reach the clipboard, with the reason reported in the result.
    void aClosedTargetLeavesTheItemOnTheClipboard()
    {
        QtTextField field;
        QVERIFY(field.start());
        const std::unique_ptr<X11WindowTarget> target = captureThenLeave(field.window());
        QVERIFY(target);
        // quit() returns only once the window id is no longer known to the server, so the
        // coordinator cannot find a window that is just closing.
        QVERIFY(field.quit());

        QCOMPARE(
            pasteAndWait(m_coordinator, makeItem(ClipboardPayload::text(QStringLiteral("kept"))),
                false, false, target.get()),
            PasteResult::copiedOnly(PasteFallbackReason::targetUnavailable));
        QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("kept"));
        QCOMPARE(m_elsewhere.toPlainText(), QString());
    }

    // An item whose file is missing must fail before anything is written: the previous owner keeps
    // the clipboard and the overlay stays open.
    void aDeletedImageLeavesTheClipboardUnchanged()
    {
        // The writer's folder plus the payload's relative path "Images/D.png" give this file.
        const QString image = m_folder.filePath(QStringLiteral("support/Images/D.png"));
        QDir().mkpath(QFileInfo(image).path());
        QImage pixels(2, 2, QImage::Format_RGB32);
        pixels.fill(Qt::green);
        QVERIFY(pixels.save(image, "PNG"));
        // Saving first and then deleting leaves the directory in place, so the file itself is the
        // only thing missing.
        QVERIFY(QFile::remove(image));

        ClipboardOwner owner("previous content");
        // Without this wait the other process might take the clipboard only after the paste, and
        // the final comparison would pass whatever the paste had done.
        QVERIFY(owner.waitUntilOwning());
        QCOMPARE(pasteAndWait(m_coordinator,
                     makeItem(ClipboardPayload::image({2, 2, QStringLiteral("Images/D.png")})),
                     false, false, nullptr),
            PasteResult::unavailable());
        QCOMPARE(m_overlayClosings, 0);
        QCOMPARE(readClipboard("UTF8_STRING"), QByteArray("previous content"));
    }
};

CORVEL_TEST(PasteEndToEndTest);
#include "pasteendtoendtest.moc"
