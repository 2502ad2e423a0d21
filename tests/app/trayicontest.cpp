/*
 * Checks the tray menu without popping it up, by turning its entries into lines of text and
 * triggering them from code. visibleLines() gives the whole menu in order, and entry() picks out
 * one action by its text. The tests start a model from a fixture and build a TrayIcon over its
 * parts, then either change the model and read the menu, or trigger an entry and look at what
 * follows. Fixture, model and tray are declared in that order, so that the tray goes first.
 */
#include "app/trayicon.h"

#include "appmodelfixture.h"
#include "testregistry.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// The menu as the user sees it: one line per visible entry, a separator as "--",
// a key after a tab, a check mark before a checked toggle.
QStringList visibleLines(QMenu &menu)
{
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        // Hidden entries are left out, so a notice row that is hidden and one that is not there at
        // all look the same to the tests.
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            lines.append(QStringLiteral("--"));
            continue;
        }
        QString line = action->text();
        if (action->isCheckable())
            line.prepend(action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "));
        // toString() gives the portable form by default, so "Ctrl+," reads the same in every
        // language.
        if (!action->shortcut().isEmpty())
            line += QLatin1Char('\t') + action->shortcut().toString();
        if (!action->isEnabled())
            line += QStringLiteral(" (inert)");
        lines.append(line);
    }
    return lines;
}

// Matches the bare text, without the key or check mark that visibleLines() adds. Gives null when
// no entry has it.
QAction *entry(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuShowsTheNoticeOnlyWhileThereIsOne()
    {
        AppModelFixture f;
        auto model = f.start();
        TrayIcon tray(trayParts(*model));

        const QStringList withoutNotice {QStringLiteral("打开剪贴板历史\tShift+Super+V"),
            QStringLiteral("[ ] 暂停记录"), QStringLiteral("--"), QStringLiteral("设置…\tCtrl+,"),
            QStringLiteral("退出 Corvel")};
        QCOMPARE(visibleLines(tray.menu()), withoutNotice);

        // The notice brings two lines with it, itself and a second separator, and both have to go
        // when it is cleared.
        model->notices().setUserNotice(QStringLiteral("已复制到剪贴板"));
        const QStringList withNotice {QStringLiteral("打开剪贴板历史\tShift+Super+V"),
            QStringLiteral("[ ] 暂停记录"), QStringLiteral("--"),
            QStringLiteral("已复制到剪贴板 (inert)"), QStringLiteral("--"),
            QStringLiteral("设置…\tCtrl+,"), QStringLiteral("退出 Corvel")};
        QCOMPARE(visibleLines(tray.menu()), withNotice);

        model->notices().setUserNotice(std::nullopt);
        QCOMPARE(visibleLines(tray.menu()), withoutNotice);
    }

    // The key that opens the history from anywhere, as it is now: never the terminals'
    // paste key written in by hand.
    void openEntryShowsTheHotKeyInForce()
    {
        AppModelFixture f;
        auto model = f.start();
        TrayIcon tray(trayParts(*model));
        QCOMPARE(
            visibleLines(tray.menu()).first(), QStringLiteral("打开剪贴板历史\tShift+Super+V"));

        // Position 40 with command and option reads Ctrl+Alt+K. The tray built before the change
        // has to show it without being made anew.
        model->updateShortcut(ShortcutAction::showHistory,
            Shortcut {
                40, ShortcutModifiers {ShortcutModifiers::command, ShortcutModifiers::option}});
        QCOMPARE(visibleLines(tray.menu()).first(), QStringLiteral("打开剪贴板历史\tCtrl+Alt+K"));

        TrayIcon::Parts parts = trayParts(*model);
        // The model still has a show-history shortcut, but without a global hot key the entry must
        // not promise one.
        parts.hasGlobalHotKey = false;
        TrayIcon withoutHotKey(parts);
        QCOMPARE(visibleLines(withoutHotKey.menu()).first(), QStringLiteral("打开剪贴板历史"));
    }

    void pauseToggleShowsChangesAndStoresTheSetting()
    {
        AppModelFixture f;
        auto model = f.start();
        TrayIcon tray(trayParts(*model));
        QAction *pause = entry(tray.menu(), QStringLiteral("暂停记录"));
        QVERIFY(pause);

        // trigger() flips the check mark and sends the signals, as a click does.
        pause->trigger();
        QVERIFY(model->settings().recordingPaused);
        // Stored at once, without the settings window: a restart keeps the pause.
        QVERIFY(SettingsPersistence(f.store).load().recordingPaused);

        // The other direction: a change made through the controller has to reach the menu's check
        // mark.
        model->settingsController().setRecordingPaused(false);
        QVERIFY(!pause->isChecked());
    }

    void entriesOpenTheSettingsAndQuit()
    {
        AppModelFixture f;
        // A plain widget is enough, since the test asks whether a window opens and not what is in
        // it.
        f.makeSettingsView = [](const SettingsServices &) { return std::make_unique<QWidget>(); };
        auto model = f.start();
        TrayIcon tray(trayParts(*model));
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);

        entry(tray.menu(), QStringLiteral("设置…"))->trigger();
        QVERIFY(model->settingsWindow().window());
        QVERIFY(model->settingsWindow().window()->isVisible());

        // Quitting is only a signal of the tray, so it can be counted here while the test program
        // keeps running.
        entry(tray.menu(), QStringLiteral("退出 Corvel"))->trigger();
        QCOMPARE(quit.size(), 1);
    }
};

CORVEL_TEST(TrayIconTest);
#include "trayicontest.moc"
