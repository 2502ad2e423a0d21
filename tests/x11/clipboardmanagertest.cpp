/*
 * Runs an X11ClipboardReader, mainly as clipboard manager, against separate owner processes and
 * checks what the X server, the owners and the reader's handler each see. TestClient has its own
 * connection, so selection ownership and MANAGER messages are observed from outside the reader.
 * ClipboardOwners starts the owners, whose options decide when they ask to be saved and when they
 * quit; the answer they got is read from their standard output. The usual order is to wait for the
 * manager selection, install the handler, start an owner, wait for changeCount() to reach 1, and
 * then make the owner go.
 */
#include "clipboardowners.h"
#include "platform/x11/x11clipboardreader.h"
#include "testimages.h"
#include "testregistry.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Served = ClipboardOwners::Served;

// The test's own client of the X server: another manager, or an observer.
class TestClient final
{
public:
    // A null display name makes xcb use DISPLAY. xcb_connect() does not return null even on
    // failure, so the destructor can disconnect without a check.
    TestClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~TestClient() { xcb_disconnect(m_connection); }
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    [[nodiscard]] xcb_atom_t atom(const char *name) const
    {
        // Blocks for the server's reply. The 0 has the atom created if it does not exist yet, so a
        // name nobody has used still gets one. xcb leaves freeing the reply to the caller.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    [[nodiscard]] xcb_window_t owner(const char *selection) const
    {
        // Asks the server anew on each call, in two round trips: one for the atom, one for the
        // owner. XCB_WINDOW_NONE means either that nobody owns the selection or that no reply
        // came.
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return owner;
    }

    [[nodiscard]] xcb_window_t root() const
    {
        return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }

    [[nodiscard]] xcb_window_t createWindow() const
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        // X requires depth and border width 0 for an input-only window; XCB_COPY_FROM_PARENT is 0
        // as a depth. The window is not mapped, since owning a selection does not need that.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(m_connection);
        return window;
    }

    void destroyWindow(xcb_window_t window) const
    {
        // The server resets a selection to no owner when its owning window is destroyed, so this
        // also gives up what takeSelection() took.
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

    void takeSelection(xcb_window_t window, const char *selection) const
    {
        xcb_set_selection_owner(m_connection, window, atom(selection), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // Client messages sent to the root window reach this client from now on.
    void watchRoot() const
    {
        // By convention a new manager sends its announcement to the root window with the
        // StructureNotify mask, so selecting that mask is enough to receive it. Event masks are
        // kept per client, so other clients' choices on the root stay as they are.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    // Whether a MANAGER message announcing the selection's owner has arrived by now.
    [[nodiscard]] bool managerAnnounced(const char *selection, xcb_window_t owner)
    {
        // Drains what has arrived without blocking, so callers repeat the call until the message
        // is there. Announcements are remembered because an event taken off the queue will not
        // come again for a later question about another selection or owner.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by another client with SendEvent; it has to be masked
            // off for the type to compare equal.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                // In a MANAGER message data32[0] is a timestamp, [1] the selection atom and [2]
                // the owner window.
                if (message->type == atom("MANAGER"))
                    m_announced.append({message->data.data32[1], message->data.data32[2]});
            }
            std::free(event);
        }
        return m_announced.contains(std::pair<quint32, quint32>(atom(selection), owner));
    }

private:
    xcb_connection_t *m_connection;
    // Selection and owner of each MANAGER message seen.
    QList<std::pair<quint32, quint32>> m_announced;
};

} // namespace

// The reader as the session's clipboard manager, against real owners that quit: the
// manager selection's conventions, the answer to a quitting owner, and which quits
// are reported.
class ClipboardManagerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<ClipboardOwners> m_owners;

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        m_owners = std::make_unique<ClipboardOwners>(
            QStringLiteral(CORVEL_CLIPBOARD_OWNER), m_directory->path());
    }

    void cleanup()
    {
        m_owners.reset();
        m_directory.reset();
    }

    void holdsTheManagerSelectionAndGivesItUpBeforeItGoes()
    {
        TestClient client;
        // Done before the reader exists: the server does not repeat an announcement for a client
        // that starts watching later.
        client.watchRoot();
        auto reader = std::make_unique<X11ClipboardReader>(
            QString(), X11ClipboardReader::Role::clipboardManager);
        QVERIFY(!reader->error());
        QTRY_VERIFY(client.owner("CLIPBOARD_MANAGER") != XCB_WINDOW_NONE);
        const xcb_window_t manager = client.owner("CLIPBOARD_MANAGER");
        QTRY_VERIFY(client.managerAnnounced("CLIPBOARD_MANAGER", manager));

        reader.reset();
        // At once: an application that quits right after must not ask a manager that
        // is gone, and wait for it.
        QCOMPARE(client.owner("CLIPBOARD_MANAGER"), xcb_window_t(XCB_WINDOW_NONE));
    }

    void aReaderAloneIsNoManager()
    {
        TestClient client;
        X11ClipboardReader reader;
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", "read, not managed"}}) > 0);
        // Once the copy has been counted the reader is known to be at work, so finding no manager
        // below is not just a matter of checking too early.
        QTRY_COMPARE(reader.changeCount(), 1);
        QCOMPARE(client.owner("CLIPBOARD_MANAGER"), xcb_window_t(XCB_WINDOW_NONE));
    }

    void leavesAnotherManagerInPlaceUntilItGoes()
    {
        TestClient client;
        const xcb_window_t other = client.createWindow();
        client.takeSelection(other, "CLIPBOARD_MANAGER");
        QCOMPARE(client.owner("CLIPBOARD_MANAGER"), other);

        X11ClipboardReader reader(QString(), X11ClipboardReader::Role::clipboardManager);
        QList<qint64> gone;
        reader.setOwnerGoneHandler([&gone](qint64 changeCount) { gone.append(changeCount); });
        QProcess *owner = nullptr;
        QVERIFY(m_owners->start({}, {{"UTF8_STRING", "left to the other"}}, &owner) > 0);
        QTRY_COMPARE(reader.changeCount(), 1);
        QCOMPARE(client.owner("CLIPBOARD_MANAGER"), other);
        // Its quits are the other manager's to handle.
        owner->kill();
        QVERIFY(owner->waitForFinished());
        // An absence cannot be waited for, so a wrong report gets 300 ms to turn up.
        QTest::qWait(300);
        QCOMPARE(gone, QList<qint64>());

        client.destroyWindow(other);
        QTRY_VERIFY(client.owner("CLIPBOARD_MANAGER") != XCB_WINDOW_NONE
            && client.owner("CLIPBOARD_MANAGER") != other);
    }

    // Each row: the owner, how it goes, whether its copy is to be kept, what it hears
    // when it asks, and whether its going is reported.
    void quitsOfTheCurrentOwnerAreReported_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("going");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("reported");

        // Ends with --save-targets, whose value each row appends, so the order of the options
        // matters.
        const QStringList asking {
            QStringLiteral("--quit-on-eof"), QStringLiteral("--save-targets")};
        QTest::addRow("killed") << QStringList() << QStringLiteral("kill") << true << QByteArray()
                                << true;
        QTest::addRow("quits without asking")
            << QStringList {QStringLiteral("--quit-on-eof")} << QStringLiteral("quit") << true
            << QByteArray() << true;
        QTest::addRow("asks naming no targets, as Qt does, kept")
            << (asking + QStringList {QStringLiteral("all")}) << QStringLiteral("quit") << true
            << QByteArray("manager saved") << true;
        QTest::addRow("asks naming its targets, as GTK does, kept")
            << (asking + QStringList {QStringLiteral("UTF8_STRING,TARGETS")})
            << QStringLiteral("quit") << true << QByteArray("manager saved") << true;
        // Differs from the first asking row only in that setKeptChange() is not called: the answer
        // turns into a refusal, but the quit is still reported.
        QTest::addRow("asks, not kept")
            << (asking + QStringList {QStringLiteral("all")}) << QStringLiteral("quit") << false
            << QByteArray("manager refused") << true;
        // The word "itself" matches no branch in the test, which then merely waits for the owner
        // to end.
        QTest::addRow("gives the clipboard up")
            << QStringList {QStringLiteral("--clear-on"), QStringLiteral("UTF8_STRING")}
            << QStringLiteral("itself") << true << QByteArray() << false;
        QTest::addRow("replaced by a newer copy")
            << QStringList() << QStringLiteral("replace") << true << QByteArray() << false;
    }

    void quitsOfTheCurrentOwnerAreReported()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, going);
        QFETCH(bool, kept);
        QFETCH(QByteArray, answer);
        QFETCH(bool, reported);

        TestClient client;
        X11ClipboardReader reader(QString(), X11ClipboardReader::Role::clipboardManager);
        QTRY_VERIFY(client.owner("CLIPBOARD_MANAGER") != XCB_WINDOW_NONE);
        QList<qint64> gone;
        reader.setOwnerGoneHandler([&gone](qint64 changeCount) { gone.append(changeCount); });

        QProcess *owner = nullptr;
        QVERIFY(m_owners->start(options, {{"UTF8_STRING", "copied before quitting"}}, &owner) > 0);
        QTRY_COMPARE(reader.changeCount(), 1);
        QCOMPARE(reader.snapshot()->text.value_or(QString()), u"copied before quitting"_qs);
        // Comes before the owner is made to go, because the answer it gets when it asks depends on
        // this.
        if (kept)
            reader.setKeptChange(reader.changeCount());

        // A kill leaves the owner no chance to ask, closing its input is the end of file that
        // --quit-on-eof waits for, and a newer copy takes the clipboard from it while it still
        // runs.
        if (going == u"kill")
            owner->kill();
        else if (going == u"quit")
            owner->closeWriteChannel();
        else if (going == u"replace")
            QVERIFY(m_owners->start({}, {{"UTF8_STRING", "newer copy"}}) > 0);
        // An owner that goes by itself may have gone already while the reader was
        // waited for; waitForFinished() is false for a process that has finished.
        QTRY_VERIFY_WITH_TIMEOUT(owner->state() == QProcess::NotRunning, 5000);
        const QByteArray printed = owner->readAllStandardOutput();
        if (!answer.isEmpty())
            QVERIFY2(printed.startsWith(answer + ' '), printed.constData());

        if (reported)
            QTRY_COMPARE(gone, QList<qint64> {1});
        // Once, however many ways the owner said it was going.
        QTest::qWait(300);
        // For rows without a report the wait above is what gives a wrong one time to show; for the
        // others it catches a second entry, which would make the list {1, 1}.
        QCOMPARE(gone, reported ? QList<qint64> {1} : QList<qint64>());
    }

    void anOwnerAskingWhileStillBeingReadIsAnsweredOnceRead()
    {
        TestClient client;
        X11ClipboardReader reader(QString(), X11ClipboardReader::Role::clipboardManager);
        QTRY_VERIFY(client.owner("CLIPBOARD_MANAGER") != XCB_WINDOW_NONE);
        QList<qint64> gone;
        reader.setOwnerGoneHandler([&gone](qint64 changeCount) { gone.append(changeCount); });

        // It asks when the picture is requested and only then encodes it: its answer
        // must wait for the picture, or it would quit before delivering it.
        const QByteArray png = encodedImage(noiseImage(40, 30, 7), "PNG");
        QProcess *owner = nullptr;
        // The request for image/png sets off the asking, and the picture is delayed by 300 ms, so
        // the question arrives while the reader is still waiting for the data.
        QVERIFY(m_owners->start({QStringLiteral("--quit-on"), QStringLiteral("image/png"),
                                    QStringLiteral("--save-targets"), QStringLiteral("all"),
                                    QStringLiteral("--delay"), QStringLiteral("image/png=300")},
                    {{"image/png", png}, {"UTF8_STRING", "with a picture"}}, &owner)
            > 0);
        // waitForFinished() does not run this thread's event loop, so the reader has to answer the
        // owner without it.
        QVERIFY(owner->waitForFinished(5000));
        const QByteArray printed = owner->readAllStandardOutput();
        QVERIFY2(printed.startsWith("manager saved "), printed.constData());
        QTRY_COMPARE(reader.changeCount(), 1);
        QCOMPARE(reader.snapshot()->imageData, std::optional<QByteArray>(png));
        QCOMPARE(reader.snapshot()->text, std::optional<QString>(u"with a picture"_qs));
        QTRY_COMPARE(gone, QList<qint64> {1});
    }
};

CORVEL_TEST(ClipboardManagerTest);
#include "clipboardmanagertest.moc"
