/*
 * Tests the welcome page by itself and through the controller that decides whether to show it. The
 * page tests build an OnboardingView directly, with or without a guide, and reach its labels and
 * button by object name. The controller tests hand OnboardingWindowController a view factory and a
 * state store over a settings file, then check the window's life, the stored flag and the signal
 * for a failed store. The settings file lies in a temporary folder that init replaces before each
 * test function, so a flag stored by one test cannot hide the page from another.
 */
#include "app/onboardingwindowcontroller.h"
#include "app/platformbackend.h"
#include "environmentguard.h"
#include "persistence/settingsstore.h"
#include "testregistry.h"
#include "ui/onboardingview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class OnboardingTest : public QObject
{
    Q_OBJECT

    std::optional<QTemporaryDir> m_folder;

    // Usable only after init has filled m_folder. Two stores built from this path in one test work
    // on the same file, which is how a later start is played.
    QString settingsFile() const { return m_folder->filePath(QStringLiteral("Corvel.conf")); }

    // Each call of the returned function makes a new view, so a controller can show the page again
    // after its first window is gone. The views get no guide, like the one in
    // pageHoldsTheWelcomeTexts.
    static OnboardingWindowController::MakeView makeView()
    {
        return [](std::function<void()> onContinue) {
            return std::make_unique<OnboardingView>(std::move(onContinue));
        };
    }

    // Searches by object name, so the caption can change freely. findChild gives null when no
    // child bears the name, so the name here and in the view must change together.
    static QPushButton *continueButton(QWidget *window)
    {
        return window->findChild<QPushButton *>(QStringLiteral("onboarding-continue"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The bundled icons live in a static library, whose resources are not
        // registered on their own.
        Q_INIT_RESOURCE(icons);
    }

    void init()
    {
        // Qt Test calls init before every test function and every data row. emplace destroys the
        // previous QTemporaryDir first, which removes its folder with the settings in it.
        m_folder.emplace();
        // A failure here makes Qt Test skip the test function that would have followed.
        QVERIFY(m_folder->isValid());
    }

    // A Linux desktop asks for no permission to paste: the page says instead how the
    // history opens, with the key in force or, without one, how to bind a key.
    void linuxGuideSaysHowTheHistoryOpens_data()
    {
        // The values streamed into each row must follow the order and types of these columns. An
        // empty hotKey stands for a desktop without a global key; note is the exact text expected
        // on the page.
        QTest::addColumn<QString>("hotKey");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("note");
        QTest::addRow("a global hot key")
            << QStringLiteral("Ctrl+Alt+K") << QString()
            << QStringLiteral("按 Ctrl+Alt+K 打开剪贴板历史。\n系统托盘中的 Corvel "
                              "图标可以暂停记录、打开设置。");
        // Without a key the tray sentence also offers opening the history, which the row above
        // leaves to the key.
        QTest::addRow("no global hot key")
            << QString() << QStringLiteral("请为命令 corvel --toggle 绑定一个快捷键。")
            << QStringLiteral("请为命令 corvel --toggle 绑定一个快捷键。\n系统托盘中的 Corvel "
                              "图标可以打开历史、暂停记录、打开设置。");
        // The line to copy ends the instructions, and stays a line of its own.
        QTest::addRow("a line to add to the configuration")
            << QString()
            << QStringLiteral("此桌面不让 Corvel 注册全局快捷键。请在 sway 配置中加入下面一行，"
                              "然后执行 swaymsg reload：\nbindsym Mod4+Shift+v exec "
                              "/usr/bin/corvel --toggle")
            << QStringLiteral("此桌面不让 Corvel 注册全局快捷键。请在 sway 配置中加入下面一行，"
                              "然后执行 swaymsg reload：\nbindsym Mod4+Shift+v exec "
                              "/usr/bin/corvel --toggle\n系统托盘中的 Corvel "
                              "图标可以打开历史、暂停记录、打开设置。");
    }

    // The longest instructions a desktop gives fit between the explanation and the button.
    void theLongestInstructionsFitTheWindow()
    {
        // The desktop name is set before the backend is made and asked, so it is in place
        // whichever of the two steps reads it.
        EnvironmentGuard environment;
        environment.set("XDG_CURRENT_DESKTOP", "GNOME");
        const auto backend = makePlatformBackend({BackendChoice::Kind::none, {}}, {});
        const QString instructions
            = backend->hotKeyInstructions(Shortcut {40, ShortcutModifiers(15)});
        // Guards the layout checks below: with an empty text they could pass without showing
        // anything about long instructions.
        QVERIFY(instructions.contains(QStringLiteral("--toggle")));
        OnboardingView view({}, OnboardingGuide {false, {}, instructions});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto *shown = view.findChild<QLabel *>(QStringLiteral("onboarding-permission-note"));
        // geometry() is relative to the parent, so these comparisons mean something only while the
        // three widgets share one. The comparisons are strict, so touching by a single pixel row
        // fails.
        QVERIFY(shown->geometry().bottom() < continueButton(&view)->geometry().top());
        QVERIFY(shown->geometry().top()
            > view.findChild<QLabel *>(QStringLiteral("onboarding-explanation"))
                  ->geometry()
                  .bottom());
    }

    void linuxGuideSaysHowTheHistoryOpens()
    {
        QFETCH(QString, hotKey);
        QFETCH(QString, instructions);
        QFETCH(QString, note);
        const OnboardingGuide guide {false, hotKey, instructions};
        // Made with the guide, or with the opposite one and told later: the desktop may
        // say whether it holds the hot key after the page is shown.
        const OnboardingGuide opposite = hotKey.isEmpty()
            ? OnboardingGuide {false, QStringLiteral("Shift+Super+V"), {}}
            : OnboardingGuide {false, {}, QStringLiteral("bind the key yourself")};
        // Each row runs twice, so three rows make six pages. In the second pass for Ctrl+Alt+K the
        // page starts with instructions and no key, so its note must lose both the old text and
        // its mouse selection when setGuide is called.
        for (const bool toldLater : {false, true}) {
            OnboardingView view({}, toldLater ? opposite : guide);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            if (toldLater)
                view.setGuide(guide);
            // Looked up after setGuide, so the checks hold for whichever label the page has by
            // then.
            const auto *shown
                = view.findChild<QLabel *>(QStringLiteral("onboarding-permission-note"));
            QCOMPARE(shown->text(), note);
            // A binding to add can be copied from the page.
            QCOMPARE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse),
                !instructions.isEmpty());
            // Everything fits the fixed window.
            QTRY_VERIFY(shown->geometry().bottom() < continueButton(&view)->geometry().top());
        }
    }

    void pageHoldsTheWelcomeTexts()
    {
        int continued = 0;
        OnboardingView view([&continued] { ++continued; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.size(), QSize(560, 420));
        // Labels without text are left out, as one holding only a pixmap is. The comparison also
        // fixes the order of the texts, which is the order findChildren meets the labels in.
        QStringList texts;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts.append(label->text());
        }
        QCOMPARE(texts,
            (QStringList {QStringLiteral("欢迎使用 Corvel"),
                QStringLiteral("Corvel 会读取系统剪贴板，并将历史记录仅保存在这台电脑上。"
                               "默认保留 7 天；你可以随时暂停记录或清空历史。"),
                QStringLiteral(
                    "只有启用自动粘贴时才需要辅助功能权限。拒绝权限不会影响历史、搜索和复制。")}));
        const auto *explanation
            = view.findChild<QLabel *>(QStringLiteral("onboarding-explanation"));
        // The width limit forces wrapping, and a height above that of one font line shows that the
        // text really took more than one.
        QVERIFY(explanation->wordWrap());
        QVERIFY(explanation->width() <= 440);
        QVERIFY(explanation->height() > explanation->fontMetrics().height());
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("onboarding-symbol"))->pixmap().isNull());

        QPushButton *button = continueButton(&view);
        QCOMPARE(button->text(), QStringLiteral("开始使用"));
        // The button has no key of its own.
        QTest::keyClick(&view, Qt::Key_Return);
        // Checked before the clicks, so a call caused by the Return key cannot be mistaken for one
        // of theirs.
        QCOMPARE(continued, 0);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // Two clicks give two calls: the view passes on every click and leaves closing the window
        // to its owner.
        QCOMPARE(continued, 2);
    }

    void continuingStoresTheFlagAndClosesForGood()
    {
        SettingsStore store(settingsFile());
        OnboardingWindowController controller(OnboardingStateStore(store), makeView());
        QVERIFY(controller.showIfNeeded());
        // QPointer turns null once the widget is destroyed, which lets the test wait for deletion
        // and not merely for hiding.
        QPointer<QWidget> window = controller.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("欢迎使用 Corvel"));
        QCOMPARE(window->size(), QSize(560, 420));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::center() rounds to whole pixels, so a difference of one is accepted. Only the
        // horizontal position is checked.
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);

        QTest::mouseClick(continueButton(window), Qt::LeftButton);
        // Retries while events run, so a deletion deferred to the event loop is seen as well.
        QTRY_VERIFY(!window);
        QVERIFY(!controller.window());
        QVERIFY(OnboardingStateStore(store).isAcknowledged());
        // The next start does not show it.
        SettingsStore reopened(settingsFile());
        // A second store and controller over the same path play the next start; showIfNeeded must
        // return false and make no window.
        OnboardingWindowController next(OnboardingStateStore(reopened), makeView());
        QVERIFY(!next.showIfNeeded());
        QVERIFY(!next.window());
    }

    void closingWithoutContinuingShowsItAgainNextTime()
    {
        SettingsStore store(settingsFile());
        OnboardingWindowController controller(OnboardingStateStore(store), makeView());
        QVERIFY(controller.showIfNeeded());
        QPointer<QWidget> window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Closes the window without touching the button, so the flag must stay unset.
        window->close();
        QTRY_VERIFY(!window);
        QVERIFY(!OnboardingStateStore(store).isAcknowledged());
        // The same controller is used again, so it has to build a new window after its first one
        // was destroyed.
        QVERIFY(controller.showIfNeeded());
        QVERIFY(controller.window());
    }

    void aFlagThatCannotBeStoredIsReported()
    {
        // A plain file takes the place of the parent folder, so no settings file can be created
        // beneath it. Unlike removed write permission, this also stops a user with full rights.
        QFile blocker(m_folder->filePath(QStringLiteral("folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsStore store(blocker.fileName() + QStringLiteral("/Corvel.conf"));
        OnboardingWindowController controller(OnboardingStateStore(store), makeView());
        // The spy records only what is emitted after its creation, so it must exist before the
        // click.
        QSignalSpy failed(&controller, &OnboardingWindowController::acknowledgementFailed);
        QVERIFY(controller.showIfNeeded());
        QPointer<QWidget> window = controller.window();
        QTest::mouseClick(continueButton(window), Qt::LeftButton);
        // Compared without waiting: the signal has to be emitted while the click is being handled.
        // The window still closes afterwards.
        QCOMPARE(failed.size(), 1);
        QTRY_VERIFY(!window);
    }
};

CORVEL_TEST(OnboardingTest);
#include "onboardingtest.moc"
