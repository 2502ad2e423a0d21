// Takes the pictures of the application shell shown in the README, under a test X
// server: the tray menu with a notice, the welcome window and the three pages of the
// settings window, with their title bars. Given a translation ("en"), in that
// language, with "-en" at the end of each name.
//
// Usage: corvel_shell_screenshots <output folder> [translation]

#include "app/interfacelanguage.h"
#include "app/onboardingwindowcontroller.h"
#include "app/platformbackend.h"
#include "app/trayicon.h"
#include "appmodelfixture.h"
#include "environmentguard.h"
#include "ui/onboardingview.h"
#include "ui/settingsview.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

// Prints the path of a written picture, so standard output lists just the files that exist. A null
// picture, which is what a failed grab gives, counts as a failure like an unwritable path; the
// caller gets false and can go on to the next picture.
bool save(const QPixmap &picture, const QString &path)
{
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// What the screen shows of a window, frame and title included.
QPixmap framed(QWidget &window)
{
    QApplication::processEvents();
    // Title bars are drawn by the window manager in its own time, so the event loop runs for
    // another 400 ms before the screen is read. A shorter wait risks a half-painted window or a
    // bare frame.
    QTest::qWait(400);
    // Window id 0 stands for the whole screen, cut here to the frame's rectangle. QWidget::grab()
    // would leave out the title bar, but this way anything lying over the window ends up in the
    // picture too.
    return window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
        window.frameGeometry().width(), window.frameGeometry().height());
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the arguments are counted because QApplication takes the options it knows, such
    // as -platform, out of argc and argv.
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: corvel_shell_screenshots <output folder> [translation]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString translation = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Installed before any window or notice is made, so that texts looked up while they are built
    // come out in this language. Exit status 2 is for bad arguments, 1 for a window or picture
    // that failed.
    if (!translation.isEmpty() && !InterfaceLanguage::install(translation, application)) {
        std::fprintf(stderr, "no translation %s\n", qPrintable(translation));
        return 2;
    }
    // With "en" this is "-en.png", giving /tray-menu-en.png; with no translation it is plain
    // ".png".
    const QString png
        = (translation.isEmpty() ? QString() : u'-' + translation) + QStringLiteral(".png");
    Q_INIT_RESOURCE(icons);
    bool ok = true;

    AppModelFixture fixture;
    std::unique_ptr<AppModel> model = fixture.start();
    TrayIcon tray(trayParts(*model));
    // Set before the menu pops up so that the notice is in the picture. The text is looked up
    // under the PasteFeedback context and stays as written when no translation is installed.
    model->notices().setUserNotice(
        QCoreApplication::translate("PasteFeedback", "原应用已退出；内容已复制到剪贴板"));
    tray.menu().popup(QPoint(1500, 40));
    if (!QTest::qWaitForWindowExposed(&tray.menu()))
        return 1;
    QTest::qWait(300);
    // A menu has no title bar, so the widget's own rendering is enough. &= does not short-circuit:
    // save() runs even after an earlier failure, and the remaining pictures are still taken.
    ok &= save(tray.menu().grab(), output + QStringLiteral("/tray-menu") + png);
    tray.menu().close();

    // The guide here carries the hot key's text and no instructions; the Sway guide further down
    // has it the other way round.
    OnboardingWindowController onboarding(
        OnboardingStateStore(fixture.store), [](std::function<void()> onContinue) {
            return std::make_unique<OnboardingView>(std::move(onContinue),
                OnboardingGuide {false, QStringLiteral("Shift+Super+V"), {}});
        });
    onboarding.showIfNeeded();
    if (!QTest::qWaitForWindowExposed(onboarding.window()))
        return 1;
    ok &= save(framed(*onboarding.window()), output + QStringLiteral("/onboarding") + png);
    onboarding.window()->close();

    AppModelFixture settingsFixture;
    settingsFixture.makeSettingsView
        = [](const SettingsServices &services) { return std::make_unique<SettingsView>(services); };
    AppSettings settings;
    settings.ignoredBundleIdentifiers
        = {QStringLiteral("org.gnome.Terminal"), QStringLiteral("com.bitwarden.desktop")};
    std::unique_ptr<AppModel> settingsModel = settingsFixture.start(settings);
    settingsModel->showSettings();
    // The cast gives null when there is no window or it is of another type, and the run then ends
    // with status 1.
    auto *view = qobject_cast<SettingsView *>(settingsModel->settingsWindow().window());
    if (!view || !QTest::qWaitForWindowExposed(view))
        return 1;
    const std::pair<SettingsSection, QString> pages[] = {
        {SettingsSection::general, QStringLiteral("/settings-general")},
        {SettingsSection::privacy, QStringLiteral("/settings-privacy")},
        {SettingsSection::shortcuts, QStringLiteral("/settings-shortcuts")},
    };
    // One window serves the three pages; the wait in framed() gives the newly selected page time
    // to be painted.
    for (const auto &[section, name] : pages) {
        view->setSelection(section);
        ok &= save(framed(*view), output + name + png);
    }
    view->close();

    // Sway, where the user adds the key binding that the welcome and the shortcut page
    // name, with the path of an installed Corvel.
    EnvironmentGuard environment;
    // Set before the backend is made, so that a choice based on the desktop's name sees Sway.
    environment.set("XDG_CURRENT_DESKTOP", "sway");
    const std::unique_ptr<PlatformBackend> sway
        = makePlatformBackend({BackendChoice::Kind::none, {}}, {});
    // The instructions contain this program's own path, which would put the screenshot tool into
    // the picture, so it is replaced by an installed one. The lambda refers to sway, which is
    // declared earlier and so outlives the windows below.
    const HotKeyInstructions swayInstructions = [&sway](const Shortcut &showHistory) {
        return sway->hotKeyInstructions(showHistory)
            .replace(QCoreApplication::applicationFilePath(), QStringLiteral("/usr/bin/corvel"));
    };
    // A fixture of its own, because its store has no record of the first welcome window.
    AppModelFixture swayFixture;
    OnboardingWindowController swayOnboarding(OnboardingStateStore(swayFixture.store),
        [&swayInstructions](std::function<void()> onContinue) {
            return std::make_unique<OnboardingView>(std::move(onContinue),
                OnboardingGuide {false, {},
                    swayInstructions(defaultShortcuts().value(ShortcutAction::showHistory))});
        });
    swayOnboarding.showIfNeeded();
    if (!QTest::qWaitForWindowExposed(swayOnboarding.window()))
        return 1;
    ok &= save(framed(*swayOnboarding.window()), output + QStringLiteral("/onboarding-sway") + png);
    swayOnboarding.window()->close();

    // The view factory and the settings are those of the earlier pages, so the instructions are
    // what sets this picture apart.
    swayFixture.makeSettingsView = settingsFixture.makeSettingsView;
    swayFixture.hotKeyInstructions = swayInstructions;
    std::unique_ptr<AppModel> swayModel = swayFixture.start(settings);
    swayModel->showSettings();
    auto *swayView = qobject_cast<SettingsView *>(swayModel->settingsWindow().window());
    if (!swayView || !QTest::qWaitForWindowExposed(swayView))
        return 1;
    swayView->setSelection(SettingsSection::shortcuts);
    ok &= save(framed(*swayView), output + QStringLiteral("/settings-shortcuts-sway") + png);

    return ok ? 0 : 1;
}
