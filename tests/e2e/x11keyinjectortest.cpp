/*
 * Posts a Ctrl+V through the X server to a focused text field, then checks both the key events the
 * field saw and the text it ended up with. The data rows can rearrange the server's keymap first,
 * so the injector has to find v where the current layout puts it. KeymapChange is local to the
 * test function, so the keymap is put back before cleanup() checks it.
 */
#include "platform/x11/x11keyinjector.h"

#include "pastetargets.h"
#include "platform/x11/qtxcbconnection.h"
#include "platform/x11/xtestkeyboard.h"
#include "testregistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMap>
#include <QTest>

#include <xcb/xcb.h>

using namespace E2e;

namespace {

// Latin keysyms equal the character codes, so 0x76 is v and 0x56 is V; each pair holds the plain
// and the shifted symbol of a key.
constexpr xcb_keysym_t lowerV = 0x76, upperV = 0x56, lowerX = 0x78, upperX = 0x58;
constexpr xcb_keysym_t cyrillicEm = 0x6cd, cyrillicCapitalEm = 0x6ed;
constexpr xcb_keycode_t vKey = 55, xKey = 53, controlKey = 37;

// Changes the server's keymap for a few keys and puts it back when it goes, also
// when a check fails half-way.
class KeymapChange final
{
public:
    KeymapChange()
        : m_connection(x11::qtConnection())
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        // Asks for the whole keymap. The range is inclusive, so keycodes 8 to 255 make a count of
        // 248, which still fits the protocol's one byte.
        const x11::Reply<xcb_get_keyboard_mapping_reply_t> reply(
            xcb_get_keyboard_mapping_reply(m_connection,
                xcb_get_keyboard_mapping(m_connection, setup->min_keycode,
                    uint8_t(setup->max_keycode - setup->min_keycode + 1)),
                nullptr));
        m_minKeycode = setup->min_keycode;
        m_columns = reply->keysyms_per_keycode;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
        m_original.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }
    ~KeymapChange()
    {
        // Only the keys that set() touched are written back. The saved keysyms are one flat array:
        // with 7 columns and a lowest keycode of 8, key 55 starts at (55 - 8) * 7 = 329.
        for (auto key = m_changed.cbegin(); key != m_changed.cend(); ++key) {
            const auto first = m_original.begin() + (key.key() - m_minKeycode) * m_columns;
            apply(key.key(), std::vector<xcb_keysym_t>(first, first + m_columns));
        }
    }
    KeymapChange(const KeymapChange &) = delete;
    KeymapChange &operator=(const KeymapChange &) = delete;

    [[nodiscard]] bool set(xcb_keycode_t keycode, std::vector<xcb_keysym_t> keysyms)
    {
        // The request sends m_columns keysyms, so a short list is padded with 0, which is
        // NoSymbol. Setting a key twice still restores its first state, as m_original keeps what
        // the constructor read.
        keysyms.resize(m_columns, 0);
        m_changed.insert(keycode, true);
        return apply(keycode, keysyms);
    }

private:
    bool apply(xcb_keycode_t keycode, const std::vector<xcb_keysym_t> &keysyms)
    {
        // Checking the request waits for the server's verdict, so a successful change is in force
        // once this returns.
        xcb_generic_error_t *error = xcb_request_check(m_connection,
            xcb_change_keyboard_mapping_checked(
                m_connection, 1, keycode, uint8_t(m_columns), keysyms.data()));
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t *m_connection;
    xcb_keycode_t m_minKeycode = 0;
    int m_columns = 0;
    std::vector<xcb_keysym_t> m_original;
    QMap<xcb_keycode_t, bool> m_changed;
};

enum class Layout { standard, vMoved, withoutV };

// Control has to enclose v: for key 55 the log reads press 37, press 55, release 55, release 37.
QList<QByteArray> pasteKeys(xcb_keycode_t v)
{
    const QByteArray control = QByteArray::number(controlKey);
    return {"press " + control, "press " + QByteArray::number(v),
        "release " + QByteArray::number(v), "release " + control};
}

} // namespace

class X11KeyInjectorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The keymap is shared with every later test of the session.
    void cleanup()
    {
        // Qt Test runs this after each data row too, when the row's KeymapChange has already been
        // destroyed.
        QCOMPARE(x11::keycodeForKeysym(x11::qtConnection(), lowerV), std::optional(vKey));
        QCOMPARE(x11::keycodeForKeysym(x11::qtConnection(), lowerX), std::optional(xKey));
    }

    void trustedWhenTheServerOffersXTest()
    {
        X11KeyInjector client;
        QVERIFY(client.isTrusted());
        client.requestPermission();
        QVERIFY(client.isTrusted());
    }

    void postsCtrlVFromTheCurrentKeymap_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("vKeycode");
        QTest::addColumn<bool>("pastes");
        QTest::addRow("standard layout") << Layout::standard << int(vKey) << true;
        QTest::addRow("v on another key") << Layout::vMoved << int(xKey) << true;
        // Qt matches shortcuts by keysym only; GTK would also paste here.
        QTest::addRow("layout without v uses the V position")
            << Layout::withoutV << int(vKey) << false;
    }

    void postsCtrlVFromTheCurrentKeymap()
    {
        QFETCH(Layout, layout);
        QFETCH(int, vKeycode);
        QFETCH(bool, pastes);

        QtTextField field;
        QVERIFY(field.start());
        QVERIFY(activateWindow(field.window()));

        KeymapChange keymap;
        if (layout == Layout::vMoved) {
            // The two keys trade symbols, so v sits on keycode 53 and a fixed 55 would send
            // Ctrl+X.
            QVERIFY(keymap.set(vKey, {lowerX, upperX}));
            QVERIFY(keymap.set(xKey, {lowerV, upperV}));
        } else if (layout == Layout::withoutV) {
            QVERIFY(keymap.set(vKey, {cyrillicEm, cyrillicCapitalEm}));
        }

        // Pasting with no clipboard owner crashes Qt 6.4's text field.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        X11KeyInjector client;
        QVERIFY(client.postPasteShortcut(PasteChord::ctrlV));
        // The events travel through the server to the field, so the log is polled until it is
        // complete.
        QTRY_COMPARE(field.keys(), pasteKeys(xcb_keycode_t(vKeycode)));
        QCOMPARE(field.text(), pastes ? QStringLiteral("pasted") : QString());
    }
};

CORVEL_TEST(X11KeyInjectorTest);
#include "x11keyinjectortest.moc"
