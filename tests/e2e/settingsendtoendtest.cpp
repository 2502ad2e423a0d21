#include "clipboardtool.h"
#include "corvelsession.h"
#include "pastetargets.h"
#include "persistence/appsettings.h"
#include "testregistry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

using namespace E2e;

namespace {

const QString vault = QStringLiteral("org.example.Vault");

bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).exitCode == 0;
}

bool keys(const QStringList &presses)
{
    for (const QString &press : presses) {
        if (!xdotool({QStringLiteral("key"), press}))
            return false;
        // Each press is handled before the next: a completion list opens in between.
        QTest::qWait(150);
    }
    return true;
}

} // namespace

// The settings window of the real corvel executable: opened from the overlay's
// settings button, changed with real key presses, and still changed after corvel
// was ended and started again.
class SettingsEndToEndTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CorvelSession> m_session;

    std::optional<AppSettings> storedSettings() const
    {
        const QSettings file(m_session->settingsPath(), QSettings::IniFormat);
        const QVariant value = file.value(QStringLiteral("Corvel.AppSettings.v1"));
        if (!value.isValid())
            return std::nullopt;
        auto settings = AppSettings::fromJson(value.toByteArray());
        return settings ? std::optional(*settings) : std::nullopt;
    }

    // The hot key over a field, then the overlay's settings button, by its place at
    // the right end of the overlay's header. Says what went wrong when it fails.
    [[nodiscard]] std::optional<quint32> openSettingsFromTheOverlay(quint32 field)
    {
        if (!activateWindow(field) || !keys({QStringLiteral("super+shift+v")})) {
            qWarning("the field could not be activated, or the hot key not pressed");
            return std::nullopt;
        }
        std::optional<quint32> overlay;
        // Clicked once the window manager has put the panel in its place along the
        // bottom of the screen.
        std::optional<QRect> panel;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const bool placed = QTest::qWaitFor(
            [&] {
                overlay = activeWindow();
                panel = overlay && *overlay != field ? windowGeometry(*overlay) : std::nullopt;
                return panel && panel->bottom() == screen.bottom()
                    && panel->width() == screen.width();
            },
            10000);
        if (!placed) {
            qWarning("the hot key opened no overlay along the bottom of the screen");
            return std::nullopt;
        }
        // 28 wide and high, 24 in from the right edge, in the header 12 below the top.
        const QPoint button(panel->right() - 24 - 14 + 1, panel->top() + 12 + 14);
        // Not --sync: that waits for a move, and the pointer may be there already.
        if (!xdotool({QStringLiteral("mousemove"), QString::number(button.x()),
                QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")})) {
            qWarning("xdotool could not click");
            return std::nullopt;
        }
        std::optional<quint32> settings;
        const bool opened = QTest::qWaitFor(
            [&] {
                settings = windowNamed(QStringLiteral("Corvel 设置"));
                return settings && activeWindow() == settings;
            },
            10000);
        if (!opened) {
            qWarning("clicked %d,%d: settings window %u, active window %u", button.x(), button.y(),
                settings.value_or(0), activeWindow().value_or(0));
            return std::nullopt;
        }
        return settings;
    }

private Q_SLOTS:
    void init()
    {
        m_session = std::make_unique<CorvelSession>();
        QVERIFY(m_session->isValid());
        // The installed applications are the test's own: one the ignored list can
        // name, known by its window's class.
        m_session->environment.insert(
            QStringLiteral("XDG_DATA_DIRS"), m_session->filePath(QStringLiteral("share")));
        QVERIFY(QDir().mkpath(m_session->filePath(QStringLiteral("data/applications"))));
        QFile entry(m_session->filePath(QStringLiteral("data/applications/%1.desktop").arg(vault)));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Vault\nExec=vault\n"
                    "StartupWMClass=Vault\n");
    }

    void cleanup() { m_session.reset(); }

    void anIgnoredApplicationAddedByKeyboardOutlivesARestart()
    {
        QVERIFY(m_session->start());
        GtkTextField field;
        QVERIFY(field.start());
        const std::optional<quint32> settings = openSettingsFromTheOverlay(field.window());
        QVERIFY2(settings, "the overlay's settings button did not open the settings window");
        QCOMPARE(windowGeometry(*settings)->size(), QSize(900, 500));
        // Opening saved nothing.
        QVERIFY(!storedSettings());

        // The sidebar has the focus: down to the privacy page, past its four switches to
        // the field; part of the identifier, its completion, and the button.
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Tab"), QStringLiteral("Tab"),
            QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
            QStringLiteral("example.vau")}));
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return"), QStringLiteral("Tab"),
            QStringLiteral("space")}));
        QTRY_VERIFY_WITH_TIMEOUT(
            storedSettings() && storedSettings()->ignoredBundleIdentifiers.contains(vault), 10000);
        QCOMPARE(storedSettings()->ignoredBundleIdentifiers, QSet<QString> {vault});

        QVERIFY(m_session->terminate());
        QCOMPARE(storedSettings()->ignoredBundleIdentifiers, QSet<QString> {vault});

        // The new run keeps copies from that application out.
        QVERIFY(m_session->start());
        QVERIFY(m_session->owners().start(
                    {QStringLiteral("--window-class"), QStringLiteral("vault,Vault")},
                    {{"UTF8_STRING", "from the vault"}})
            > 0);
        // From a window of its own: copied while the vault's window is still the
        // active one, the marker would count as the vault's.
        QVERIFY(m_session->copy(QStringLiteral("marker"),
            {QStringLiteral("--window-class"), QStringLiteral("notes,Notes")}));
        QCOMPARE(m_session->recordedTexts(), QStringList {QStringLiteral("marker")});
    }
};

CORVEL_TEST(SettingsEndToEndTest);
#include "settingsendtoendtest.moc"
