/*
 * Runs WaylandClipboardReader in the test's own process against a live compositor, while separate
 * processes take the clipboard and serve it. What the reader made of a copy is seen through
 * changeCount(), snapshot() and its change notifications, which arrive while the test turns the
 * event loop. The compositor session is shared by all cases; the folder, environment and owner
 * processes are built anew for each data row and torn down after it. The order matters: a reader
 * ignores what was on the clipboard before it was built, so a test builds its reader first and
 * starts the owner afterwards.
 */
#include "platform/wayland/waylandclipboardreader.h"

#include "clipboardowners.h"
#include "platform/wayland/waylandprobe.h"
#include "testimages.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace WaylandTest;
using Served = ClipboardOwners::Served;

// Each test builds its own reader, so counts start at 0 whatever earlier cases copied, and the
// tests can compare with absolute counts such as 0 and 1.
class WaylandClipboardReaderTest : public QObject
{
    Q_OBJECT

    Session m_session;
    // Holds the home folder, the request log and the window's runtime folder of one data row, so
    // it has to outlive the processes that use them.
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<EnvironmentGuard> m_environment;
    std::unique_ptr<ClipboardOwners> m_owners;
    // Held by pointer because a QProcess cannot be moved: a reference to the process itself stays
    // valid when the vector grows.
    std::vector<std::unique_ptr<QProcess>> m_tools;

    // The result is above 0 on success. It is also the time of the copy, on the same clock as
    // monotonicNanoseconds(), which largeTransfersArriveWhole subtracts from.
    qint64 startOwner(const QStringList &options, const Served &served)
    {
        return m_owners->start(options, served);
    }

    // wl-copy in the foreground, serving the bytes as the type until it is stopped.
    bool startWlCopy(const QStringList &options, const QByteArray &bytes)
    {
        // Stored before it is started, so that cleanup() stops it whatever happens next. The
        // reference is to the vector's element and is good only until the next emplace_back.
        auto &process = m_tools.emplace_back(std::make_unique<QProcess>());
        process->start(QStringLiteral("wl-copy"), QStringList {"--foreground"} + options);
        if (!process->waitForStarted())
            return false;
        process->write(bytes);
        // wl-copy reads its input to the end before it offers anything; with the channel left open
        // the copy would never be made.
        process->closeWriteChannel();
        // True says only that the program started. The bytes go out and the copy appears once the
        // event loop turns, so callers follow with waitForChange().
        return true;
    }

    // Waits until the count has passed the one already seen: from 1, it returns true at 2.
    // qWaitFor handles events meanwhile, which the reader in this same thread needs to make
    // progress.
    static bool waitForChange(const WaylandClipboardReader &reader, qint64 from, int milliseconds)
    {
        return QTest::qWaitFor([&] { return reader.changeCount() > from; }, milliseconds);
    }

    // QVERIFY returns from the function it stands in, so this must be void; a failure here marks
    // the test failed but leaves the caller running.
    void writeDesktopEntry(const QString &file, const QByteArray &body)
    {
        // The applications folder under the XDG_DATA_HOME that init() sets, where per-user desktop
        // entries are looked up.
        const QString applications = m_directory->filePath("home/.local/share/applications");
        QVERIFY(QDir().mkpath(applications));
        QFile desktop(applications + u'/' + file);
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write(body);
    }

private Q_SLOTS:
    // A skip here skips every test of the class.
    void initTestCase()
    {
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // Runs before each data row, not just each test, so no row sees another's desktop entries or
    // request log.
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_WAYLAND_OWNER), m_directory->path());
        m_environment = std::make_unique<EnvironmentGuard>();
        const QByteArray root = QFile::encodeName(m_directory->path());
        m_environment->set("HOME", root + "/home");
        m_environment->set("XDG_DATA_HOME", root + "/home/.local/share");
        // This folder is never created. Together with the empty home it keeps the machine's
        // installed applications from supplying names.
        m_environment->set("XDG_DATA_DIRS", root + "/system");
    }

    // Runs after a failed or skipped test too. The processes are stopped and waited for first, and
    // the folder they work in goes last.
    void cleanup()
    {
        for (const auto &process : m_tools) {
            process->kill();
            process->waitForFinished();
        }
        m_tools.clear();
        m_owners.reset();
        m_environment.reset();
        m_directory.reset();
    }

    void readsEachFormat_data()
    {
        QTest::addColumn<Served>("served");
        QTest::addColumn<Content>("expected");
        // The two pictures differ in size, so the expected imageSize alone tells which was read:
        // 37 x 21 for the PNG, 5 x 9 for the TIFF.
        const QByteArray png = encodedImage(pattern(37, 21), "PNG");
        const QByteArray tiff = encodedImage(pattern(5, 9), "TIFF");
        // No row here offers this type. Where it is expected, the reader itself must have added
        // it.
        const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");

        // The two texts differ to show which one is taken: the one with the charset, its CRLF kept
        // as it came.
        QTest::addRow("text as Wayland clients offer it")
            << Served {{"text/plain;charset=utf-8",
                           "h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c\r\nline"},
                   {"text/plain", "h\xc3\xa9llo"}}
            << Content {.text = QStringLiteral("héllo 世界\r\nline"),
                   .declaredTypes = {"text/plain;charset=utf-8", "text/plain"}};
        // UTF8_STRING is offered second and still wins, so the choice goes by type and not by the
        // order of the offer.
        QTest::addRow("UTF8_STRING first")
            << Served {{"text/plain", "plain"}, {"UTF8_STRING", "utf8"}}
            << Content {
                   .text = QStringLiteral("utf8"), .declaredTypes = {"text/plain", "UTF8_STRING"}};
        // The list ends in a line break, which must not yield a third, empty URL. The escaped
        // bytes %E6%96%87 are the one character 文.
        QTest::addRow("file URLs from a URI list")
            << Served {{"text/uri-list",
                           "file:///tmp/a%20b.txt\r\nfile:///home/u/%E6%96%87.png\r\n"},
                   {"text/plain;charset=utf-8", "/tmp/a b.txt"}}
            << Content {.fileURLs = {QUrl("file:///tmp/a%20b.txt"),
                            QUrl::fromLocalFile(QStringLiteral("/home/u/文.png"))},
                   .text = QStringLiteral("/tmp/a b.txt"),
                   .declaredTypes = {"text/uri-list", "text/plain;charset=utf-8"}};
        // The first line, "copy", names the operation and must not be taken for a file.
        QTest::addRow("file URLs from GNOME copied files")
            << Served {{"x-special/gnome-copied-files", "copy\nfile:///tmp/one\nfile:///tmp/two"}}
            << Content {.fileURLs = {QUrl("file:///tmp/one"), QUrl("file:///tmp/two")},
                   .declaredTypes = {"x-special/gnome-copied-files"}};
        // The link is trimmed for urlString, while text keeps the surrounding blanks and the
        // newline.
        QTest::addRow("web link as text")
            << Served {{"text/plain;charset=utf-8", " https://example.org/a?b=1 \n"}}
            << Content {.urlString = QStringLiteral("https://example.org/a?b=1"),
                   .text = QStringLiteral(" https://example.org/a?b=1 \n"),
                   .declaredTypes = {"text/plain;charset=utf-8"}};
        QTest::addRow("PNG wins over TIFF") << Served {{"image/tiff", tiff}, {"image/png", png}}
                                            << Content {.imageData = png,
                                                   .imageSize = PixelSize {37, 21},
                                                   .declaredTypes = {"image/png", "image/tiff"}};
        // The TIFF bytes are kept as served, not converted.
        QTest::addRow("TIFF alone") << Served {{"image/tiff", tiff}}
                                    << Content {.imageData = tiff,
                                           .imageSize = PixelSize {5, 9},
                                           .declaredTypes = {"image/tiff"}};
        // The secret's text is still read; what marks it is the concealed type added to the two
        // that were offered.
        QTest::addRow("password manager marks a secret")
            << Served {{"x-kde-passwordManagerHint", "secret"},
                   {"text/plain;charset=utf-8", "hunter2"}}
            << Content {.text = QStringLiteral("hunter2"),
                   .declaredTypes
                   = {"x-kde-passwordManagerHint", "text/plain;charset=utf-8", concealed}};
        // The hint's value decides, not its presence: "public" adds no concealed type.
        QTest::addRow("password manager hint without a secret")
            << Served {{"x-kde-passwordManagerHint", "public"}, {"text/plain", "hello"}}
            << Content {.text = QStringLiteral("hello"),
                   .declaredTypes = {"x-kde-passwordManagerHint", "text/plain"}};
        QTest::addRow("formats never needed are listed, not read")
            << Served {{"application/x-custom", "never asked"}, {"text/html", "<b>ok</b>"},
                   {"text/plain", "ok"}}
            << Content {.text = QStringLiteral("ok"),
                   .declaredTypes = {"application/x-custom", "text/html", "text/plain"}};
    }

    // Compares the snapshot with the row's expectation, then checks in the owner's log which types
    // were asked for to get it.
    void readsEachFormat()
    {
        QFETCH(Served, served);
        QFETCH(Content, expected);
        WaylandClipboardReader reader;
        QVERIFY(!reader.error());
        const QString log = m_directory->filePath(QStringLiteral("requests"));
        QVERIFY(startOwner({"--log", log}, served) > 0);
        QVERIFY(waitForChange(reader, 0, 10000));
        // One copy is one change, however many types it offers.
        QCOMPARE(reader.changeCount(), 1);
        const Content got = contentOf(*reader.snapshot());
        QVERIFY2(got == expected,
            qPrintable(
                QStringLiteral("\n   got: %1\n  want: %2").arg(describe(got), describe(expected))));

        // Only the formats a snapshot needs are asked for, each once.
        QFile requests(log);
        QVERIFY(requests.open(QIODevice::ReadOnly));
        // The log has one requested type per line. Trimming drops the last line break, which would
        // otherwise leave an empty entry.
        const QList<QByteArray> asked = requests.readAll().trimmed().split('\n');
        for (const QByteArray &type : asked) {
            QVERIFY2(type != "application/x-custom" && type != "text/html", type.constData());
            QCOMPARE(asked.count(type), 1);
        }
        // The TIFF must go unread only where a PNG was offered as well; the row with a TIFF alone
        // does ask for it.
        const bool png = std::any_of(served.cbegin(), served.cend(),
            [](const auto &format) { return format.first == "image/png"; });
        if (png)
            QVERIFY2(!asked.contains("image/tiff"), "TIFF was read although PNG was there");
    }

    void readsWhatWlCopyOffers()
    {
        WaylandClipboardReader reader;
        QVERIFY(startWlCopy({}, "from wl-copy \xe2\x9c\x93"));
        QVERIFY(waitForChange(reader, 0, 10000));
        QCOMPARE(reader.snapshot()->text, QStringLiteral("from wl-copy ✓"));
        QVERIFY(reader.snapshot()->declaredTypes.contains("text/plain;charset=utf-8"));

        const QByteArray png = encodedImage(pattern(64, 48), "PNG");
        QVERIFY(startWlCopy({"--type", "image/png"}, png));
        // The second wl-copy takes the clipboard over from the first, so the count to get past is
        // now 1.
        QVERIFY(waitForChange(reader, 1, 10000));
        QVERIFY(reader.snapshot()->imageData == png);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(reader.snapshot()->imageSize, (PixelSize {64, 48}));
        // Nothing of the earlier text copy may linger in the snapshot of the picture.
        QCOMPARE(reader.snapshot()->text, std::nullopt);
    }

    void changeCountMovesOnlyOnChange()
    {
        // What is on the clipboard before the reader starts is never read.
        QVERIFY(startOwner({}, {{"text/plain", "before"}}) > 0);
        // Built after the owner on purpose, unlike in the other tests.
        WaylandClipboardReader reader;
        int signals = 0;
        connect(&reader, &WaylandClipboardReader::changed, this, [&signals] { ++signals; });
        // That nothing happens can only be shown by waiting: a fixed second with the event loop
        // turning, in which a wrong change would show.
        QTest::qWait(1000);
        QCOMPARE(reader.changeCount(), 0);
        QCOMPARE(reader.snapshot(), PasteboardSnapshot {});

        // The primary selection is not recorded.
        QVERIFY(startWlCopy({"--primary"}, "selected, not copied"));
        QTest::qWait(1000);
        QCOMPARE(reader.changeCount(), 0);

        // Nor is an emptied clipboard.
        QVERIFY(runTool(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}));
        QTest::qWait(500);
        QCOMPARE(reader.changeCount(), 0);

        QVERIFY(startOwner({}, {{"text/plain", "after"}}) > 0);
        QVERIFY(waitForChange(reader, 0, 10000));
        QCOMPARE(reader.snapshot()->text, QStringLiteral("after"));
        // Time for a second report of the same copy to arrive, which the exact counts below would
        // catch.
        QTest::qWait(1000);
        QCOMPARE(reader.changeCount(), 1);
        QCOMPARE(signals, 1);
    }

    // Copies made one after another as fast as a person or a script can: every one
    // is seen, in order.
    void burstOfCopiesArrivesInOrder()
    {
        WaylandClipboardReader reader;
        QStringList seen;
        // The text is taken inside the handler because snapshot() gives the current copy only;
        // read later, the earlier ones would be gone.
        reader.setChangeHandler([&reader, &seen] {
            if (const auto snapshot = reader.snapshot(); snapshot && snapshot->text)
                seen.append(*snapshot->text);
        });
        QStringList copied;
        for (int copy = 1; copy <= 40; ++copy) {
            copied.append(QStringLiteral("copy %1").arg(copy));
            QVERIFY(startOwner({}, {{"text/plain;charset=utf-8", copied.last().toUtf8()}}) > 0);
            // Twenty copies a second, twice as fast as any series Corvel must keep whole.
            QTest::qWait(50);
        }
        // Waits for at least 40 and then compares the whole lists, so a copy reported twice or out
        // of order fails too.
        QVERIFY(QTest::qWaitFor([&] { return seen.size() >= copied.size(); }, 15000));
        QCOMPARE(seen, copied);
        QCOMPARE(reader.changeCount(), copied.size());
    }

    void largeTransfersArriveWhole_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("bytes");

        QByteArray text;
        text.reserve(8 * 1024 * 1024);
        for (int line = 0; text.size() < 8 * 1024 * 1024; ++line)
            text += "line " + QByteArray::number(line) + " \xe6\x96\x87\xe5\xad\x97 text\n";
        text.truncate(8 * 1024 * 1024);
        QTest::addRow("8 MB of text") << QByteArray("text/plain;charset=utf-8") << text;
        QTest::addRow("4K PNG") << QByteArray("image/png")
                                << encodedImage(noiseImage(3840, 2160,
                                                    QRandomGenerator::global()->generate()),
                                       "PNG");
    }

    void largeTransfersArriveWhole()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, bytes);
        WaylandClipboardReader reader;
        qint64 readyAt = 0;
        // Takes the time in the slot itself, as the polling in waitForChange() would add its own
        // delay.
        connect(&reader, &WaylandClipboardReader::changed, this,
            [&readyAt] { readyAt = monotonicNanoseconds(); });
        const qint64 takenAt = startOwner({}, {{type, bytes}});
        QVERIFY(takenAt > 0);
        QVERIFY(waitForChange(reader, 0, 60000));
        // Both times are in nanoseconds; dividing by 1e6 gives milliseconds.
        qInfo("%lld bytes of %s: snapshot ready %.0f ms after the copy", qint64(bytes.size()),
            type.constData(), double(readyAt - takenAt) / 1e6);
        const auto snapshot = reader.snapshot();
        if (type == "image/png") {
            // The sizes are compared first for a readable failure; the bytes go through QVERIFY,
            // which does not print them.
            QCOMPARE(snapshot->imageData.value_or(QByteArray()).size(), bytes.size());
            QVERIFY(snapshot->imageData == bytes);
            QCOMPARE(snapshot->imageSize, (PixelSize {3840, 2160}));
        } else {
            QVERIFY(snapshot->text);
            QVERIFY(snapshot->text->toUtf8() == bytes);
        }
    }

    void unresponsiveOwnerStallsNothing_data()
    {
        QTest::addColumn<int>("holdMilliseconds");
        // Transfers are given up after one second: 3000 ms lies well past that, 300 ms well before
        // it.
        QTest::addRow("next copy after the time-out") << 3000;
        QTest::addRow("next copy while waiting") << 300;
    }

    void unresponsiveOwnerStallsNothing()
    {
        QFETCH(int, holdMilliseconds);
        WaylandClipboardReader reader;
        StallMeter meter;
        // An expected message that never comes fails the test, so it is announced only in the row
        // that waits long enough for the time-out.
        if (holdMilliseconds >= 1000) {
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression("did not deliver text/plain;charset=utf-8 in time"));
        }
        // Takes the request and never writes its pipe, nor closes it.
        QVERIFY(startOwner({"--mode", "silent"}, {{"text/plain;charset=utf-8", "never sent"}}) > 0);
        // qWait turns the event loop, so the meter's timer can tick unless something blocks this
        // thread.
        QTest::qWait(holdMilliseconds);
        const int ticksWhileHeld = meter.ticks();
        const qint64 lateness = meter.longestLateness();
        qInfo("held %d ms: %d ticks of a 10 ms timer, longest lateness %lld ms", holdMilliseconds,
            ticksWhileHeld, lateness);
        // The main thread kept turning: it never waited for the owner, whose transfer
        // takes a full second to give up.
        QVERIFY(ticksWhileHeld >= holdMilliseconds / 100);
        QVERIFY2(lateness < 1000, qPrintable(QString::number(lateness)));

        // An owner that listed its types yields a snapshot without them once its
        // transfer gave up; one superseded before that yields nothing.
        const qint64 held = reader.changeCount();
        // With 3000 ms the transfer has been given up and counted as one change; with 300 ms it is
        // still pending and the count is 0.
        QCOMPARE(held, holdMilliseconds >= 3000 ? 1 : 0);
        if (held == 1)
            QVERIFY(!reader.snapshot()->text);

        QVERIFY(startOwner({}, {{"text/plain", "next copy"}}) > 0);
        QVERIFY(waitForChange(reader, held, 10000));
        QCOMPARE(reader.snapshot()->text, QStringLiteral("next copy"));
        // A transfer given up later does not overwrite the newer copy.
        QTest::qWait(1500);
        QCOMPARE(reader.snapshot()->text, QStringLiteral("next copy"));
        // The new copy adds exactly one change: 2 in the row that waited for the time-out, 1 in
        // the other.
        QCOMPARE(reader.changeCount(), held + 1);
        QVERIFY(meter.longestLateness() < 1000);
    }

    // An owner that lists types by the thousand, with control characters in their
    // names, and a password manager's mark last: the mark is not lost behind them.
    void longTypeListsHideNoSecret_data()
    {
        QTest::addColumn<QByteArray>("hintType");
        QTest::addColumn<QByteArray>("hint");
        QTest::addRow("the password-manager hint")
            << QByteArray("x-kde-passwordManagerHint") << QByteArray("secret");
        QTest::addRow("the concealed marker")
            << QByteArray("org.nspasteboard.ConcealedType") << QByteArray();
    }

    void longTypeListsHideNoSecret()
    {
        QFETCH(QByteArray, hintType);
        QFETCH(QByteArray, hint);
        WaylandClipboardReader reader;
        // The filler is a count and a name length: 2000 more types of 24 bytes each.
        QVERIFY(startOwner({"--filler", "2000:24"},
                    {{"text/plain;charset=utf-8", "hunter2"}, {hintType, hint}})
            > 0);
        QVERIFY(waitForChange(reader, 0, 10000));
        const PasteboardSnapshot snapshot = *reader.snapshot();
        QCOMPARE(snapshot.text, QStringLiteral("hunter2"));
        // Holds for both rows: in one the type is derived from the hint's value, in the other the
        // owner offers it itself.
        QVERIFY(snapshot.declaredTypes.contains(QStringLiteral("org.nspasteboard.ConcealedType")));
        // The list is not kept whole.
        QVERIFY2(snapshot.declaredTypes.size() < 2000,
            qPrintable(QString::number(snapshot.declaredTypes.size())));
    }

    void sourceApplication_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<std::optional<QString>>("bundleIdentifier");
        QTest::addColumn<QString>("name");

        QTest::addRow("app_id is a desktop-entry ID, localised")
            << QStringLiteral("org.corvel.WaylandSample")
            << std::optional<QString>("org.corvel.WaylandSample") << QStringLiteral("示例窗口");
        // The entry is found by its StartupWMClass, and the identifier becomes the entry's file
        // name without the suffix, not the app_id.
        QTest::addRow("app_id matched as a window class")
            << QStringLiteral("CorvelEditor") << std::optional<QString>("corvel-test-editor")
            << QStringLiteral("Test Editor");
        QTest::addRow("no desktop entry: the app_id")
            << QStringLiteral("stray-tool") << std::optional<QString>("stray-tool")
            << QStringLiteral("stray-tool");
        // Longer than any desktop-entry ID: it names no application.
        const QString longest(255, u'l');
        // 255 characters still name an application; the 256 of the next row give no identifier and
        // the name for an unknown one.
        QTest::addRow("app_id at the bound")
            << longest << std::optional<QString>(longest) << longest;
        QTest::addRow("app_id one byte too long")
            << longest + u'l' << std::optional<QString>() << QStringLiteral("未知应用");
    }

    void sourceApplication()
    {
        QFETCH(QString, appId);
        QFETCH(std::optional<QString>, bundleIdentifier);
        QFETCH(QString, name);
        if (!WaylandProbe::run().knowsActiveWindow())
            QSKIP("the compositor does not tell which window is in front");
        writeDesktopEntry("org.corvel.WaylandSample.desktop",
            "[Desktop Entry]\nType=Application\nName=Sample Window\n"
            "Name[zh_CN]=\xe7\xa4\xba\xe4\xbe\x8b\xe7\xaa\x97\xe5\x8f\xa3\nExec=true\n");
        writeDesktopEntry("corvel-test-editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Editor\nStartupWMClass=CorvelEditor\n"
            "Exec=true\n");
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both must go for LANG to choose the
        // Name[zh_CN] line.
        m_environment->unset("LC_ALL");
        m_environment->unset("LC_MESSAGES");
        m_environment->set("LANG", "zh_CN.UTF-8");

        WaylandClipboardReader reader;
        // Kept with the tools so that cleanup() closes the window even when a check below fails.
        QProcess &window = *m_tools.emplace_back(std::make_unique<QProcess>());
        // Only the error output is passed on; standard output stays readable here for the "shown"
        // line.
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_directory->path());
        window.setProcessEnvironment(environment);
        window.start(QStringLiteral(CORVEL_WAYLAND_WINDOW), {appId});
        // The window must be up before the copy is made, or there would be none in front to name
        // as the source.
        QVERIFY(QTest::qWaitFor([&window] { return window.canReadLine(); }, 10000));
        QCOMPARE(window.readLine().trimmed(), QByteArray("shown"));
        // The copy comes from a client without a window, as a script's would; the
        // source is the window in front.
        QVERIFY(startOwner({}, {{"text/plain", "from a window"}}) > 0);
        QVERIFY(waitForChange(reader, 0, 10000));
        QCOMPARE(reader.snapshot()->source, (ClipboardSource {bundleIdentifier, name}));
    }

    // Relies on cleanup() having closed the windows of sourceApplication, so that none is in
    // front.
    void noWindowIsAnUnknownSource()
    {
        WaylandClipboardReader reader;
        QVERIFY(startOwner({}, {{"text/plain", "from nowhere"}}) > 0);
        QVERIFY(waitForChange(reader, 0, 10000));
        QCOMPARE(reader.snapshot()->source, ClipboardSource::unknown());
    }

    // A compositor that goes away and comes back: the reader says so in the log,
    // connects again and records the copies made after.
    void reconnectsAfterTheCompositorRestarts()
    {
        if (qEnvironmentVariableIsSet("CORVEL_WAYLAND_DISPLAY"))
            QSKIP("restarts a compositor of its own; a running one was given");
        // A compositor of this test's own, as stopping the shared one would take it from the other
        // tests. Declared first, it outlives the reader, which is destroyed before it.
        HeadlessCompositor own;
        if (const QString why = own.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        EnvironmentGuard environment;
        // Set before the reader is built and the owners are started, so that both connect to this
        // compositor and not to the session's.
        environment.set("WAYLAND_DISPLAY", QFile::encodeName(own.socket()));
        WaylandClipboardReader reader;
        QVERIFY(!reader.error());
        QVERIFY(startOwner({}, {{"text/plain", "before the restart"}}) > 0);
        QVERIFY(waitForChange(reader, 0, 10000));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Wayland compositor .* was lost"));
        own.stop();
        QTest::qWait(1500);
        QCOMPARE(own.start(), QString());
        // The socket keeps its name in the same folder.
        QCOMPARE(QFile::encodeName(own.socket()), qgetenv("WAYLAND_DISPLAY"));
        // The first connection is made within a second of the compositor's return.
        QTest::qWait(1500);
        QVERIFY(startOwner({}, {{"text/plain", "after the restart"}}) > 0);
        // The count goes on across the new connection: 1 from before the restart, 2 with this
        // copy.
        QVERIFY(waitForChange(reader, 1, 10000));
        QCOMPARE(reader.snapshot()->text, QStringLiteral("after the restart"));
    }

    // An owner whose list of types overflows what the compositor queues for a client:
    // the compositor drops the reader's connection. The copy made next, while the
    // reader connects again, is read all the same.
    void aCopyWhileConnectingAgainIsRead_data()
    {
        QTest::addColumn<QString>("filler");
        QTest::addRow("ten thousand types") << QStringLiteral("10000:24");
        QTest::addRow("two thousand names of 4000 bytes") << QStringLiteral("2000:4000");
    }

    void aCopyWhileConnectingAgainIsRead()
    {
        QFETCH(QString, filler);
        WaylandClipboardReader reader;
        StallMeter meter;
        QVERIFY(
            startOwner({"--filler", filler}, {{"text/plain;charset=utf-8", "endless list"}}) > 0);
        // Long enough for the flood of types to reach the compositor, short enough that the next
        // copy falls into the time of connecting again.
        QTest::qWait(300);
        QVERIFY(startOwner({}, {{"text/plain", "next copy"}}) > 0);
        // Waits for the text and not for a count, since whether the endless list yields a change
        // of its own is left open.
        QTRY_COMPARE_WITH_TIMEOUT(
            reader.snapshot()->text, std::optional<QString>(QStringLiteral("next copy")), 10000);
        QVERIFY2(
            meter.longestLateness() < 1000, qPrintable(QString::number(meter.longestLateness())));
    }

    void unreachableCompositorIsReported()
    {
        // Announced before the reader is built, because the warning comes from its constructor.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot watch the clipboard"));
        WaylandClipboardReader reader(m_directory->filePath(QStringLiteral("no-such-socket")));
        // A reader that could not connect still answers: it keeps its error, counts 0 changes and
        // gives an empty snapshot.
        QVERIFY(reader.error());
        QCOMPARE(reader.error()->kind(), Error::Kind::windowSystem);
        QCOMPARE(reader.changeCount(), 0);
        QCOMPARE(reader.snapshot(), PasteboardSnapshot {});
    }
};
CORVEL_TEST(WaylandClipboardReaderTest);
#include "waylandclipboardreadertest.moc"
