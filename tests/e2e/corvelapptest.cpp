#include "clipboardowners.h"
#include "clipboardtool.h"
#include "persistence/appsettings.h"
#include "testimages.h"
#include "testregistry.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <signal.h>

namespace {

// rows() drops each text that starts with this, so a test must not copy such a text itself: it
// would seem never to be recorded.
const QString probePrefix = QStringLiteral("corvel test readiness probe ");

// One stored row, as the test reads it straight from the database file.
struct Row
{
    // One of "text", "url", "image" and "files" in these tests; it decides which of the next four
    // fields holds the content.
    QString kind;
    QString textValue;
    QString urlValue;
    // Relative to dataDirectory(), for images only.
    QString imageRelativePath;
    // A JSON array with one object for each file, in the order copied; "path" holds the full local
    // path.
    QByteArray filesData;
    QString sourceBundleIdentifier;
    QString sourceName;
    // Stays at the time of the first copy when the same text is copied again; only lastUsedAt
    // moves on.
    qint64 createdAt = 0;
    qint64 lastUsedAt = 0;
};

QByteArray png(int width, int height, quint32 seed)
{
    return encodedImage(noiseImage(width, height, seed), "PNG");
}

} // namespace

// Drives the real corvel executable in a session of its own (HOME and XDG folders
// in a temporary directory) against real clipboard owners, and reads what it
// stored from the database file.
class CorvelAppTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ClipboardOwners> m_owners;
    std::unique_ptr<QProcess> m_corvel;
    // Set by a test for corvel's next start.
    QProcessEnvironment m_extraEnvironment;

    QString dataDirectory() const { return m_home->filePath(QStringLiteral("data/Corvel")); }
    QString databasePath() const { return dataDirectory() + QStringLiteral("/history.sqlite3"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = E2e::corvelEnvironment(m_home->path());
        environment.insert(
            QStringLiteral("XDG_DATA_DIRS"), m_home->filePath(QStringLiteral("share")));
        for (const QString &name : m_extraEnvironment.keys())
            environment.insert(name, m_extraEnvironment.value(name));
        return environment;
    }

    void acknowledgeWelcome(bool acknowledged)
    {
        E2e::acknowledgeWelcome(m_home->path(), acknowledged);
    }

    // Stores all settings as one JSON value under a single key. Path and key have to be the ones
    // corvel reads, or it would start with its defaults and the test would check the wrong case.
    void writeSettings(const AppSettings &settings)
    {
        QSettings file(
            m_home->filePath(QStringLiteral("config/Corvel/Corvel.conf")), QSettings::IniFormat);
        file.setValue(QStringLiteral("Corvel.AppSettings.v1"), settings.toJson());
        // QSettings writes late by itself. sync() puts the file on disk before corvel starts, and
        // brings a write error into status().
        file.sync();
        QCOMPARE(file.status(), QSettings::NoError);
    }

    // Starts corvel and returns once it has opened its history and records copies.
    // Where nothing can be recorded (recording paused) it only waits a moment.
    void startCorvel(bool waitUntilRecording = true, bool keepLog = false)
    {
        m_corvel = std::make_unique<QProcess>();
        QProcessEnvironment processEnvironment = environment();
        if (keepLog) {
            // Every category of ours down to debug, kept for the test to read.
            processEnvironment.insert(
                QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvel.*=true"));
            m_corvel->setProcessChannelMode(QProcess::MergedChannels);
        } else {
            m_corvel->setProcessChannelMode(QProcess::ForwardedChannels);
        }
        m_corvel->setProcessEnvironment(processEnvironment);
        m_corvel->start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(m_corvel->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath()), 10000);
        if (!waitUntilRecording) {
            QTest::qWait(1000);
            QCOMPARE(m_corvel->state(), QProcess::Running);
            return;
        }
        // The clipboard watcher starts right after the history opens, and a copy made
        // before it selected for ownership changes goes unseen: copy probes until one
        // is recorded. Probes are left out of every listing.
        // Each probe is new to the history, which may hold those of an earlier run.
        const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool recording = false;
        for (int attempt = 0; attempt < 30 && !recording; ++attempt) {
            const QString probe = probePrefix + run + u' ' + QString::number(attempt);
            QVERIFY(m_owners->start({}, {{"UTF8_STRING", probe.toUtf8()}}) > 0);
            recording = QTest::qWaitFor(
                [this, &probe] {
                    const QList<Row> all = rows(true);
                    return std::any_of(all.cbegin(), all.cend(),
                        [&probe](const Row &row) { return row.textValue == probe; });
                },
                1000);
        }
        QVERIFY2(recording, "corvel never recorded a copy");
    }

    // Starts corvel again: it hands over to the running one and ends.
    void verifyALaterStartHandsOver()
    {
        QProcess later;
        later.setProcessEnvironment(environment());
        later.start(QStringLiteral(CORVEL_EXECUTABLE), {});
        QVERIFY(later.waitForFinished(10000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(later.readAllStandardError().contains("already running"));
        QCOMPARE(m_corvel->state(), QProcess::Running);
    }

    // Puts an empty or garbled file, or a folder, where the session's lock goes.
    void leaveLock(const QString &kind)
    {
        const QString path = m_home->filePath(QStringLiteral("runtime/Corvel.lock"));
        if (kind == QLatin1StringView("folder")) {
            QVERIFY(QDir().mkdir(path));
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1StringView("garbled"))
            QVERIFY(file.write("\x01\x02 no pid here\n\n\n") > 0);
    }

    // The item used last comes first, so value(0) is the newest copy. If the file cannot be opened
    // or the query fails, the list is simply empty; callers therefore poll for what they expect
    // instead of trusting one read.
    QList<Row> rows(bool withProbes = false) const
    {
        // A name of its own for each call keeps this connection apart from the default one and
        // from others; adding a connection under a name in use would replace that one.
        const QString name = QUuid::createUuid().toString();
        QList<Row> result;
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(databasePath());
            // Without this, SQLite would create a missing file on opening, and the test could then
            // mistake its own empty file for corvel's history.
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open()) {
                QSqlQuery query(database);
                query.exec(QStringLiteral(
                    "SELECT kind, textValue, urlValue, imageRelativePath, filesData, "
                    "sourceBundleIdentifier, sourceName, createdAt, lastUsedAt "
                    "FROM HistoryRecord ORDER BY lastUsedAt DESC"));
                while (query.next()) {
                    if (!withProbes && query.value(1).toString().startsWith(probePrefix))
                        continue;
                    result.append(Row {query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString(), query.value(3).toString(),
                        query.value(4).toByteArray(), query.value(5).toString(),
                        query.value(6).toString(), query.value(7).toLongLong(),
                        query.value(8).toLongLong()});
                }
            }
        }
        // Has to stand after the inner block. The database and query objects are gone by then; Qt
        // warns that a connection is still in use when it is removed while they live.
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    // A text row gives its text and other rows give their kind, so a text, an image and two files
    // copied in turn read as {"files", "image", the text}. A test that waits for a kind must not
    // copy that word as a text.
    QStringList texts() const
    {
        QStringList result;
        for (const Row &row : rows())
            result.append(row.kind == QLatin1StringView("text") ? row.textValue : row.kind);
        return result;
    }

    // Copies a marker text and waits until it is recorded: everything copied before
    // it has been dealt with by then. From a window of its own: copied while an ignored
    // application's window is still the active one, the marker would count as that
    // application's and be kept out.
    void copyMarkerAndWait(const QString &marker)
    {
        QVERIFY(m_owners->start({QStringLiteral("--window-class"), QStringLiteral("marker,Marker")},
                    {{"UTF8_STRING", marker.toUtf8()}})
            > 0);
        // True at once if the marker is in the history already, so each marker has to be a text
        // not copied before in the same test.
        QTRY_VERIFY_WITH_TIMEOUT(texts().contains(marker), 10000);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, and in a data-driven test before each of its
    // rows, so no history or setting carries over.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("runtime"))));
        // The XDG base directory specification asks for a runtime folder that only its owner can
        // enter, read and write.
        QFile::setPermissions(m_home->filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("share/applications"))));
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_home->path());
        // The welcome window would take the focus; the test of it says otherwise.
        acknowledgeWelcome(true);
    }

    void cleanup()
    {
        if (m_corvel && m_corvel->state() != QProcess::NotRunning) {
            m_corvel->terminate();
            if (!m_corvel->waitForFinished(5000))
                m_corvel->kill();
        }
        m_corvel.reset();
        m_owners.reset();
        m_home.reset();
        m_extraEnvironment.clear();
    }

    void recordsTextWithItsSourceApplication()
    {
        // The link between window and application is StartupWMClass: the owner's window below has
        // the class NotesApp, and this entry claims it.
        QFile desktop(
            m_home->filePath(QStringLiteral("share/applications/org.example.Notes.desktop")));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\n"
                      "Exec=notes\nStartupWMClass=NotesApp\n");
        desktop.close();
        startCorvel();

        QVERIFY(
            m_owners->start({QStringLiteral("--window-class"), QStringLiteral("notes,NotesApp")},
                {{"UTF8_STRING", "from the notes window"}})
            > 0);
        QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, 10000);
        const Row row = rows().value(0);
        QCOMPARE(row.kind, QStringLiteral("text"));
        QCOMPARE(row.textValue, QStringLiteral("from the notes window"));
        // The identifier is the name of the entry's file without ".desktop", and the name is the
        // plain Name, not the German one.
        QCOMPARE(row.sourceBundleIdentifier, QStringLiteral("org.example.Notes"));
        QCOMPARE(row.sourceName, QStringLiteral("Notes"));
    }

    // A window names itself at any length; a name longer than a desktop-entry ID can be
    // names no application, and the copy is recorded all the same.
    void overlongWindowNamesNameNoApplication_data()
    {
        QTest::addColumn<QByteArray>("windowClass");
        QTest::addColumn<QByteArray>("applicationId");
        QTest::addColumn<QString>("bundleIdentifier");
        QTest::addColumn<QString>("name");
        const QByteArray longest(255, 'L');
        const QString unknown = QStringLiteral("未知应用");
        QTest::addRow("1 MiB class")
            << "huge," + QByteArray(1024 * 1024, 'H') << QByteArray() << QString() << unknown;
        QTest::addRow("class one byte too long")
            << "long," + longest + 'L' << QByteArray() << QString() << unknown;
        QTest::addRow("class at the bound")
            << "long," + longest << QByteArray() << QString::fromLatin1(longest)
            << QString::fromLatin1(longest);
        QTest::addRow("1 MiB application ID beside a known class")
            << QByteArray("notes,NotesApp") << QByteArray(1024 * 1024, 'a')
            << QStringLiteral("org.example.Notes") << QStringLiteral("Notes");
    }

    void overlongWindowNamesNameNoApplication()
    {
        QFETCH(QByteArray, windowClass);
        QFETCH(QByteArray, applicationId);
        QFETCH(QString, bundleIdentifier);
        QFETCH(QString, name);
        QFile desktop(
            m_home->filePath(QStringLiteral("share/applications/org.example.Notes.desktop")));
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n"
                      "StartupWMClass=NotesApp\n");
        desktop.close();
        startCorvel();

        // Too long for a command line: the owner reads them from files.
        const auto inFile = [this](const QString &fileName, const QByteArray &bytes) {
            QFile file(m_home->filePath(fileName));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return QString();
            return u'@' + file.fileName();
        };
        QStringList options {
            QStringLiteral("--window-class"), inFile(QStringLiteral("window-class"), windowClass)};
        if (!applicationId.isEmpty())
            options << QStringLiteral("--property")
                    << QStringLiteral("_GTK_APPLICATION_ID=")
                    + inFile(QStringLiteral("application-id"), applicationId);
        QVERIFY(m_owners->start(options, {{"UTF8_STRING", "from a window with a long name"}}) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, 10000);
        const Row row = rows().value(0);
        QCOMPARE(row.textValue, QStringLiteral("from a window with a long name"));
        QCOMPARE(row.sourceBundleIdentifier, bundleIdentifier);
        QCOMPARE(row.sourceName, name);
    }

    // The welcome window shows at the first start, until its button is pressed.
    void welcomeWindowAtTheFirstStart()
    {
        acknowledgeWelcome(false);
        startCorvel();
        // Gives the ids of the matching visible windows, one to a line, or nothing if there are
        // none. xdotool takes the name as a regular expression, so ^ and $ keep out windows that
        // only contain this title.
        const auto windows = [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QStringLiteral("^欢迎使用 Corvel$")});
            search.waitForFinished(10000);
            return search.readAllStandardOutput().trimmed();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!windows().isEmpty(), 10000);
        const QByteArray window = windows().split('\n').first();
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QString::fromLatin1(window)});
        QVERIFY(geometry.waitForFinished(10000));
        QVERIFY2(geometry.readAllStandardOutput().contains("560x420"), "not 560 by 420");
        // The first corvel has to be gone before the next start, since a second one beside it
        // exits at once.
        m_corvel->terminate();
        QVERIFY(m_corvel->waitForFinished(10000));

        // Closed without the button: shown again.
        startCorvel();
        QTRY_VERIFY_WITH_TIMEOUT(!windows().isEmpty(), 10000);
        m_corvel->terminate();
        QVERIFY(m_corvel->waitForFinished(10000));

        // The button itself is not pressed here; the setting is written directly, while no corvel
        // is running.
        acknowledgeWelcome(true);
        startCorvel();
        // There is no event to wait for when a window should stay away, so it gets a second in
        // which it could appear.
        QTest::qWait(1000);
        QVERIFY(windows().isEmpty());
    }

    // The session's languages choose the texts: the source texts for Chinese and the C
    // locale, English for English and for languages without a translation.
    void welcomeWindowSpeaksTheSessionsLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        const QString chinese = QStringLiteral("欢迎使用 Corvel");
        const QString english = QStringLiteral("Welcome to Corvel");
        QTest::addRow("no locale") << QString() << QString() << chinese;
        QTest::addRow("C") << QStringLiteral("C.UTF-8") << QString() << chinese;
        QTest::addRow("Chinese") << QStringLiteral("zh_CN.UTF-8") << QString() << chinese;
        QTest::addRow("English") << QStringLiteral("en_US.UTF-8") << QString() << english;
        QTest::addRow("German") << QStringLiteral("de_DE.UTF-8") << QString() << english;
        QTest::addRow("German, then Chinese")
            << QStringLiteral("de_DE.UTF-8") << QStringLiteral("de:zh_CN") << chinese;
    }

    void welcomeWindowSpeaksTheSessionsLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, language);
        QFETCH(QString, title);
        // Set or unset, so that the test's own locale does not count.
        m_extraEnvironment.insert(QStringLiteral("LANG"), lang);
        m_extraEnvironment.insert(QStringLiteral("LANGUAGE"), language);
        m_extraEnvironment.insert(QStringLiteral("LC_ALL"), QString());
        m_extraEnvironment.insert(QStringLiteral("LC_MESSAGES"), QString());
        acknowledgeWelcome(false);
        startCorvel();
        // The window manager's list has the UTF-8 titles; WM_NAME, which xdotool
        // matches, is Latin-1 where the C library lacks the locale.
        const auto shown = [&title] {
            QProcess list;
            list.start(QStringLiteral("wmctrl"), {QStringLiteral("-l")});
            list.waitForFinished(10000);
            const QStringList lines
                = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
            return std::any_of(lines.cbegin(), lines.cend(),
                [&title](const QString &line) { return line.endsWith(u' ' + title); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    }

    void contentPresentAtStartIsNotRecorded()
    {
        // Owned before corvel runs. Had corvel read the clipboard at its start, this text would
        // stand beside the marker in the list below.
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", "already there"}}) > 0);
        startCorvel();
        copyMarkerAndWait(QStringLiteral("first copy after start"));
        QCOMPARE(texts(), QStringList {QStringLiteral("first copy after start")});
    }

    void recordsImagesFilesAndLinks()
    {
        startCorvel();
        const QByteArray image = png(64, 48, 1);
        QVERIFY(m_owners->startXclip("image/png", image));
        QTRY_VERIFY_WITH_TIMEOUT(texts().contains(QStringLiteral("image")), 10000);
        const QString relativePath = rows().value(0).imageRelativePath;
        QVERIFY2(relativePath.startsWith(QStringLiteral("Images/")), qPrintable(relativePath));
        QFile stored(dataDirectory() + u'/' + relativePath);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // Byte for byte: the PNG is kept as the owner offered it, not decoded and encoded again.
        QCOMPARE(stored.readAll(), image);
        QCOMPARE(
            stored.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const QString documents = m_home->filePath(QStringLiteral("Documents"));
        // Each line of a text/uri-list ends in CR LF. Neither file is created, so the item has to
        // come from the list alone.
        QVERIFY(
            m_owners->start({},
                {{"text/uri-list",
                    QUrl::fromLocalFile(documents + QStringLiteral("/a.txt")).toEncoded() + "\r\n"
                        + QUrl::fromLocalFile(documents + QStringLiteral("/b.png")).toEncoded()
                        + "\r\n"}})
            > 0);
        // value(0) gives an empty string for an empty list, so this can be polled at any time,
        // where first() would not allow it.
        QTRY_VERIFY_WITH_TIMEOUT(texts().value(0) == QStringLiteral("files"), 10000);
        const QJsonDocument files = QJsonDocument::fromJson(rows().value(0).filesData);
        QCOMPARE(files.array().size(), 2);
        QCOMPARE(files.array().at(1).toObject().value(QStringLiteral("path")).toString(),
            documents + QStringLiteral("/b.png"));

        // The same address is offered as a list and as a text, and has to become one url item,
        // neither files nor text. The host is stored in lower case while path and query keep
        // theirs: Example.org/Some/Page becomes example.org/Some/Page.
        QVERIFY(m_owners->start({},
                    {{"text/uri-list", "https://Example.org/Some/Page?q=1\r\n"},
                        {"UTF8_STRING", "https://Example.org/Some/Page?q=1"}})
            > 0);
        QTRY_VERIFY_WITH_TIMEOUT(texts().value(0) == QStringLiteral("url"), 10000);
        QCOMPARE(rows().value(0).urlValue, QStringLiteral("https://example.org/Some/Page?q=1"));
    }

    // Each row is one run of the function below. An empty hint means that the owner does not mark
    // its copy, and empty options that its window has no special class.
    void keepsSecretsIgnoredApplicationsAndPausedCopiesOut_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QStringList>("ownerOptions");
        QTest::addColumn<QByteArray>("hint");

        QTest::addRow("password manager hint") << false << QStringList() << QByteArray("secret");
        QTest::addRow("ignored application")
            << false
            << QStringList {QStringLiteral("--window-class"), QStringLiteral("vault,Vault")}
            << QByteArray();
        QTest::addRow("recording paused") << true << QStringList() << QByteArray();
    }

    void keepsSecretsIgnoredApplicationsAndPausedCopiesOut()
    {
        QFETCH(bool, paused);
        QFETCH(QStringList, ownerOptions);
        QFETCH(QByteArray, hint);

        AppSettings settings;
        settings.recordingPaused = paused;
        // Written in capitals while the window class is vault,Vault, so the match must not depend
        // on case. The list is set for each row, but only one row has a window of that class.
        settings.ignoredBundleIdentifiers = {QStringLiteral("VAULT")};
        writeSettings(settings);
        // The probes could not be recorded while paused either, so waiting for one would fail the
        // test.
        startCorvel(!paused);

        ClipboardOwners::Served served {{"UTF8_STRING", "hunter2"}};
        // Without a hint the format is left out altogether, rather than offered with empty
        // content.
        if (!hint.isEmpty())
            served.append({"x-kde-passwordManagerHint", hint});
        QVERIFY(m_owners->start(ownerOptions, served) > 0);
        if (paused) {
            // Nothing can be recorded while paused, so there is no marker to wait for.
            QTest::qWait(1500);
            QCOMPARE(texts(), QStringList());
            return;
        }
        copyMarkerAndWait(QStringLiteral("marker"));
        QCOMPARE(texts(), QStringList {QStringLiteral("marker")});
    }

    // Copies from the windows of Linux password managers, known by their desktop
    // entries, are kept out whether or not the manager marks them.
    void linuxPasswordManagersAreKeptOut()
    {
        const QStringList managers {QStringLiteral("org.keepassxc.KeePassXC"),
            QStringLiteral("keepassxc"), QStringLiteral("keepass2"),
            QStringLiteral("com.bitwarden.desktop"), QStringLiteral("bitwarden"),
            QStringLiteral("1password"), QStringLiteral("org.gnome.seahorse.Application"),
            QStringLiteral("seahorse"), QStringLiteral("org.kde.kwalletmanager5"),
            QStringLiteral("kwalletmanager"), QStringLiteral("org.gnome.World.Secrets"),
            QStringLiteral("enpass"), QStringLiteral("me.proton.pass"),
            QStringLiteral("proton-pass")};
        // Each identifier gets an entry with a window class of its own, Manager0 to Manager13, so
        // a window below leads to exactly one of them.
        for (qsizetype i = 0; i < managers.size(); ++i) {
            QFile entry(
                m_home->filePath(QStringLiteral("share/applications/%1.desktop").arg(managers[i])));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Manager %1\n"
                                       "Exec=true\nStartupWMClass=Manager%1\n")
                            .arg(i)
                            .toUtf8());
        }
        startCorvel();
        for (qsizetype i = 0; i < managers.size(); ++i) {
            const QString windowClass = QStringLiteral("manager%1,Manager%1").arg(i);
            // No password manager hint is served, so the window's application is the only ground
            // for keeping the text out.
            QVERIFY(m_owners->start({QStringLiteral("--window-class"), windowClass},
                        {{"UTF8_STRING", "password from " + managers[i].toUtf8()}})
                > 0);
            // From a window of its own: copied while the manager's window is still the
            // active one, the marker would count as the manager's and be kept out.
            const QString marker = QStringLiteral("after ") + managers[i];
            QVERIFY(
                m_owners->start({QStringLiteral("--window-class"), QStringLiteral("notes,Notes")},
                    {{"UTF8_STRING", marker.toUtf8()}})
                > 0);
            QTRY_VERIFY_WITH_TIMEOUT(texts().contains(marker), 10000);
            // After manager i there must be exactly i + 1 rows, all markers: 1 after the first
            // manager, 14 after the last. A further row would be a password that got in.
            QVERIFY2(rows().size() == i + 1, qPrintable(managers[i] + u' ' + texts().join(u'|')));
        }
    }

    void sameTextTwiceIsOneItemUsedAgain()
    {
        startCorvel();
        copyMarkerAndWait(QStringLiteral("twice"));
        // For an item used once, the last use is also its creation. The final check relies on this
        // when it compares createdAt with this value.
        const qint64 first = rows().value(0).lastUsedAt;
        copyMarkerAndWait(QStringLiteral("in between"));
        QTest::qWait(20);
        // copyMarkerAndWait() would not do here: "twice" is stored already, so it would return at
        // once. Only its move back to the first place shows that the second copy was dealt with.
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", "twice"}}) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(texts().value(0) == QStringLiteral("twice"), 10000);
        const QList<Row> stored = rows();
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored.first().lastUsedAt > first);
        QCOMPARE(stored.first().createdAt, first);
    }

    void unresponsiveOwnersDoNotStopRecording_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addRow("owner that never answers") << QStringLiteral("silent");
        QTest::addRow("owner that answers only TARGETS") << QStringLiteral("targets-only");
        QTest::addRow("owner that stalls in an INCR transfer") << QStringLiteral("incr-stall");
    }

    void unresponsiveOwnersDoNotStopRecording()
    {
        QFETCH(QString, mode);
        startCorvel();
        // The 4000 bytes exceed the 1000 given to --incr-above, as the stalling row needs an INCR
        // transfer, the X11 way of sending a selection in pieces. The other rows get the same
        // arguments.
        QVERIFY(m_owners->start({QStringLiteral("--mode"), mode, QStringLiteral("--incr-above"),
                                    QStringLiteral("1000")},
                    {{"UTF8_STRING", QByteArray(4000, 'x')}})
            > 0);
        // Copied while the stuck owner may still be waited for.
        copyMarkerAndWait(QStringLiteral("after the stuck owner"));
        // Nothing else may be listed, so a transfer that never finished must not leave a partial
        // or empty item.
        QCOMPARE(texts(), QStringList {QStringLiteral("after the stuck owner")});
        QCOMPARE(m_corvel->state(), QProcess::Running);
    }

    void largeTransfersArriveWhole()
    {
        startCorvel();
        // 8 MiB, with the first letter of each 4096-byte block running from b to u and round
        // again: block 0 starts with b, block 19 with u, block 20 with b. Swapped neighbouring
        // blocks then change the text, where a run of equal letters would hide them.
        QByteArray text(8 * 1024 * 1024, 'a');
        for (qsizetype i = 0; i < text.size(); i += 4096)
            text[i] = char('b' + (i / 4096) % 20);
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", text}}) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), 20000);
        QCOMPARE(rows().value(0).textValue.toUtf8(), text);

        const QByteArray screenshot = png(3840, 2160, 7);
        QVERIFY(m_owners->start({}, {{"image/png", screenshot}}) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 2, 30000);
        QFile stored(dataDirectory() + u'/' + rows().value(0).imageRelativePath);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // The size goes first because its failure message shows both numbers, while the QVERIFY
        // after it can only say that the bytes differ.
        QCOMPARE(stored.size(), screenshot.size());
        QVERIFY(stored.readAll() == screenshot);
    }

    void secondStartExitsAtOnce()
    {
        startCorvel();
        verifyALaterStartHandsOver();
    }

    // What a killed run, a full disk or a clumsy hand leaves at the lock's path, with
    // no Corvel running.
    void leftOverLockIsTakenOver_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addRow("empty file") << QStringLiteral("empty");
        QTest::addRow("garbled file") << QStringLiteral("garbled");
        QTest::addRow("folder") << QStringLiteral("folder");
    }

    void leftOverLockIsTakenOver()
    {
        QFETCH(QString, left);
        leaveLock(left);
        startCorvel();
        QCOMPARE(m_corvel->state(), QProcess::Running);
        // It is the running one now.
        verifyALaterStartHandsOver();
    }

    // A running Corvel whose lock file was taken away or replaced still answers on
    // its socket, and stays the only one.
    void runningCorvelStaysTheOnlyOneWithoutItsLockFile_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addRow("lock file removed") << QString();
        QTest::addRow("replaced by an empty file") << QStringLiteral("empty");
        QTest::addRow("replaced by a garbled file") << QStringLiteral("garbled");
        QTest::addRow("replaced by a folder") << QStringLiteral("folder");
    }

    void runningCorvelStaysTheOnlyOneWithoutItsLockFile()
    {
        QFETCH(QString, left);
        startCorvel();
        QVERIFY(QFile::remove(m_home->filePath(QStringLiteral("runtime/Corvel.lock"))));
        if (!left.isEmpty())
            leaveLock(left);
        verifyALaterStartHandsOver();
    }

    // Starts at once over a left-over lock: exactly one of them runs.
    void startsRacingOverALeftOverLockLeaveOneCorvel()
    {
        leaveLock(QStringLiteral("garbled"));
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 4; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setProcessEnvironment(environment());
            starts.back()->start(QStringLiteral(CORVEL_EXECUTABLE), {});
        }
        const auto running = [&starts] {
            return std::count_if(starts.cbegin(), starts.cend(),
                [](const auto &start) { return start->state() != QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 20000);
        QTest::qWait(1000);
        QCOMPARE(running(), 1);
        for (auto &start : starts) {
            if (start->state() == QProcess::NotRunning) {
                QVERIFY(start->readAllStandardError().contains("already running"));
            } else {
                // The winner is stopped as any test's Corvel is.
                m_corvel = std::move(start);
            }
        }
    }

    // The switch holds for every orderly end (the session ends Corvel with SIGTERM,
    // Ctrl+C in the terminal it was started from sends SIGINT), and for a run cut
    // short, at the next start.
    void clearsTheHistoryOnEveryEndWhenAsked_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addRow("SIGTERM, as the session ends") << int(SIGTERM);
        QTest::addRow("SIGINT, as Ctrl+C in a terminal") << int(SIGINT);
    }

    void clearsTheHistoryOnEveryEndWhenAsked()
    {
        QFETCH(int, ending);
        AppSettings settings;
        settings.clearHistoryOnQuit = true;
        writeSettings(settings);
        startCorvel();
        copyMarkerAndWait(QStringLiteral("until the signal"));
        QCOMPARE(::kill(pid_t(m_corvel->processId()), ending), 0);
        QVERIFY(m_corvel->waitForFinished(10000));
        QCOMPARE(m_corvel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(rows(true).size(), 0);

        startCorvel();
        copyMarkerAndWait(QStringLiteral("until SIGKILL"));
        m_corvel->kill();
        QVERIFY(m_corvel->waitForFinished(10000));
        QVERIFY(!rows().isEmpty());
        startCorvel();
        // Recorded only once the history was cleared, which comes first.
        copyMarkerAndWait(QStringLiteral("after the restart"));
        QCOMPARE(texts(), QStringList {QStringLiteral("after the restart")});
    }

    // What a user pastes into a bug report, from the real program under the test X
    // server: the backend and why, what it can do, the history and the hot key.
    void statusSaysWhatTheSessionAllows()
    {
        QProcess status;
        QProcessEnvironment processEnvironment = environment();
        processEnvironment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        status.setProcessEnvironment(processEnvironment);
        status.start(QStringLiteral(CORVEL_EXECUTABLE), {QStringLiteral("--status")});
        QVERIFY(status.waitForFinished(20000));
        QCOMPARE(status.exitCode(), 0);
        const QStringList lines
            = QString::fromUtf8(status.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QString display = processEnvironment.value(QStringLiteral("DISPLAY"));
        QCOMPARE(lines.mid(1),
            (QStringList {
                QStringLiteral("Backend: X11, for an X11 session at DISPLAY=") + display,
                QStringLiteral("  read the clipboard: yes"),
                QStringLiteral("  know the source application: yes"),
                QStringLiteral("  post the paste key: yes"),
                QStringLiteral("  global hot key: yes"),
                QStringLiteral("  place the strip at the bottom: yes"),
                QStringLiteral("  hide from screen capture: no (X11 lets every client read every "
                               "window)"),
                QStringLiteral("History: ") + databasePath(),
                QStringLiteral("Hot key: Shift+Super+V, a global hot key"),
            }));
        QVERIFY(lines.first().startsWith(QStringLiteral("Corvel ")));
        // Asking starts nothing and writes nothing.
        QVERIFY(!QFileInfo::exists(dataDirectory()));
    }

    void historyIsPrivateToTheUser()
    {
        startCorvel();
        copyMarkerAndWait(QStringLiteral("private"));
        // With the user's own rights masked out, nothing may be left. Qt has separate flags for
        // the owner and the current user, so both sets are in the mask.
        QCOMPARE(QFile::permissions(dataDirectory())
                & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadOwner
                    | QFile::WriteOwner | QFile::ExeOwner),
            QFile::Permissions());
        // The other way round from the folder: the mask names the rights that must be missing.
        QCOMPARE(QFile::permissions(databasePath())
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
    }

    // A real file manager: its cut is recorded, and pasting it still moves the file.
    void cutInAFileManagerStillMovesTheFile()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pcmanfm")).isEmpty(),
            "pcmanfm is missing: scripts/test installs it");
        startCorvel();
        const QString from = m_home->filePath(QStringLiteral("from"));
        const QString to = m_home->filePath(QStringLiteral("to"));
        QVERIFY(QDir().mkpath(from) && QDir().mkpath(to));
        QFile file(from + QStringLiteral("/moved.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("cut, then pasted") > 0);
        file.close();

        // Empty means failure or time-out. The added space makes a successful call differ from
        // that even when xdotool prints nothing, as with key presses.
        const auto xdotool = [](const QStringList &arguments) {
            QProcess tool;
            tool.start(QStringLiteral("xdotool"), arguments);
            if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
                return QByteArray();
            return tool.readAllStandardOutput().trimmed() + ' ';
        };
        // --sync lets xdotool wait for the window to appear, bounded by the 15 seconds above. The
        // windows are found by the folder's name as their title.
        const auto focusWindow = [&](const QString &title) {
            const QByteArray found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                QStringLiteral("--name"), u'^' + title + u'$'});
            const QByteArray window = found.split('\n').first().trimmed();
            return !window.isEmpty()
                && !xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                QString::fromLatin1(window)})
                        .isEmpty();
        };

        QProcess fileManager;
        fileManager.setProcessEnvironment(environment());
        fileManager.setProcessChannelMode(QProcess::ForwardedChannels);
        fileManager.start(QStringLiteral("pcmanfm"), {from});
        QVERIFY(fileManager.waitForStarted());
        QVERIFY(focusWindow(QStringLiteral("from")));
        QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}).isEmpty());
        QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+x")}).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(texts().value(0) == QStringLiteral("files"), 10000);
        QVERIFY(rows().value(0).filesData.contains("moved.txt"));
        // Time for a read that the file manager took for a paste to have cleared it.
        QTest::qWait(1000);

        // A second start hands the folder to the running file manager.
        QProcess open;
        open.setProcessEnvironment(environment());
        open.start(QStringLiteral("pcmanfm"), {to});
        QVERIFY(open.waitForFinished(10000));
        QVERIFY(focusWindow(QStringLiteral("to")));
        QVERIFY(!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(to + QStringLiteral("/moved.txt")), 10000);
        // Pasting as a copy would also put the file into the new folder; only its absence here
        // shows a move.
        QVERIFY(!QFile::exists(from + QStringLiteral("/moved.txt")));
        fileManager.terminate();
        QVERIFY(fileManager.waitForFinished(5000));
    }

    void quickCopiesAreAllRecordedInOrder()
    {
        startCorvel();
        QStringList copied;
        QElapsedTimer clock;
        clock.start();
        // Copy 3 is due at 450 ms: if 430 ms have passed, the wait is 20 ms. A copy already late
        // waits 0 ms, since max() keeps the value from going negative.
        for (int i = 0; i < 20; ++i) {
            // 150 ms apart by the schedule, whatever an owner takes to start.
            QTest::qWait(int(std::max<qint64>(0, i * 150 - clock.elapsed())));
            // Newest first, to match the order in which texts() lists the rows.
            copied.prepend(QStringLiteral("quick %1").arg(i));
            QVERIFY(m_owners->start({}, {{"UTF8_STRING", copied.first().toUtf8()}}) > 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(texts().size(), copied.size(), 10000);
        QCOMPARE(texts(), copied);
    }

    void logsNoClipboardContent()
    {
        AppSettings settings;
        settings.ignoredBundleIdentifiers = {QStringLiteral("Vault")};
        writeSettings(settings);
        startCorvel(true, true);

        const QByteArray recorded = "api_key=sk-live-51Hrecorded";
        const QByteArray refused = "correct-horse-refused";
        const QByteArray ignored = "ignored-application-secret";
        // This text is allowed into the history, yet it must stay out of the log just like the
        // refused ones.
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", recorded}}) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(texts().contains(QString::fromUtf8(recorded)), 10000);
        QVERIFY(
            m_owners->start({}, {{"x-kde-passwordManagerHint", "secret"}, {"UTF8_STRING", refused}})
            > 0);
        QVERIFY(m_owners->start({QStringLiteral("--window-class"), QStringLiteral("vault,Vault")},
                    {{"UTF8_STRING", ignored}})
            > 0);
        // An owner that stops half-way through its text is given up on.
        QVERIFY(m_owners->start({QStringLiteral("--mode"), QStringLiteral("incr-stall"),
                                    QStringLiteral("--incr-above"), QStringLiteral("1000")},
                    {{"UTF8_STRING", QByteArray(4000, 'x') + refused}})
            > 0);
        copyMarkerAndWait(QStringLiteral("marker"));
        // The hinted, the ignored and the stalled copy have left no row, so the marker follows
        // directly on the recorded text.
        QCOMPARE(texts(), (QStringList {QStringLiteral("marker"), QString::fromUtf8(recorded)}));

        m_corvel->terminate();
        QVERIFY(m_corvel->waitForFinished(10000));
        // Read after the exit, so that the log includes what corvel wrote while shutting down.
        const QByteArray log = m_corvel->readAll();
        // The log did speak of these copies, only not of what they held.
        QVERIFY2(log.contains("not recorded: concealedContent"), log.constData());
        QVERIFY2(log.contains("not recorded: ignoredApplication"), log.constData());
        // "sk-live" is a piece of the recorded text, and catches a log line that holds only a
        // shortened form of it.
        for (const QByteArray &secret : {recorded, refused, ignored, QByteArray("sk-live")})
            QVERIFY2(!log.contains(secret), log.constData());
    }

    // Not a check but a measurement, printed for the record: the time from an owner
    // taking the clipboard to its row being in the database.
    void copyToRowLatency()
    {
        startCorvel();
        QList<double> milliseconds;
        // A fixed seed gives the same series of waits in each run, so the figures of two runs can
        // be compared.
        QRandomGenerator random(20);
        for (int i = 0; i < 20; ++i) {
            const QString text = QStringLiteral("latency %1").arg(i);
            // A user's copy lands anywhere in the polling interval, not right after a poll.
            QTest::qWait(random.bounded(500));
            QElapsedTimer timer;
            // Started before the owner process, so the figure also includes that process's start
            // and the steps between the test's reads of the database.
            timer.start();
            QVERIFY(m_owners->start({}, {{"UTF8_STRING", text.toUtf8()}}) > 0);
            QTRY_VERIFY_WITH_TIMEOUT(texts().value(0) == text, 10000);
            milliseconds.append(timer.nsecsElapsed() / 1e6);
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        // Index 10 of the 20 sorted values is the upper of the two in the middle.
        qInfo("copy to stored row: median %.0f ms, min %.0f ms, max %.0f ms (the monitor polls "
              "every 500 ms)",
            milliseconds[10], milliseconds.first(), milliseconds.last());
    }
};

CORVEL_TEST(CorvelAppTest);
#include "corvelapptest.moc"
