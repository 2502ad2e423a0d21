/*
 * Drives the real settings window with simulated mouse and keys, then compares what the page
 * shows, what the settings controller holds and what reached the settings store. A test fills the
 * fixture, mostly through open(), chooses a section and finds the controls of the current page by
 * object name. The counting store between the controllers and the file lets a test demand an exact
 * number of writes, so a needless save fails as surely as a lost one. Functions ending in _data
 * supply the rows for the test of the same name, which runs once per row. The fixture is dropped
 * after each run, so settings, history and window start afresh.
 */
#include "ui/settingsview.h"

#include "capture/clipboardparser.h"
#include "environmentguard.h"
#include "httptestserver.h"
#include "persistence/historyrepository.h"
#include "settingspagesfixture.h"
#include "stores/linkpreviewservice.h"
#include "stores/networklinkmetadatafetcher.h"
#include "testregistry.h"
#include "ui/generalsettingsview.h"
#include "ui/privacysettingsview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

using SettingsEdit = std::function<void(AppSettings &)>;
// Test columns carry their values through Qt's meta type system, so the types used with addColumn
// and QFETCH are declared to it. The macro belongs at global scope, hence its place before the
// unnamed namespace.
Q_DECLARE_METATYPE(SettingsEdit)
Q_DECLARE_METATYPE(SettingsSection)

namespace {

// The key whose writes saves() counts. Writes under other keys do not enter the expected numbers.
const QString settingsKey = QStringLiteral("Corvel.AppSettings.v1");
// A fixed time for recorded items, so that the tests do not depend on the clock.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-10T12:00:00Z"), Qt::ISODate);

// A plain text capture from an unknown source, for tests that only need something in the history.
ParsedClipboard textCapture(const QString &text)
{
    return ParsedClipboard {ClipboardPayload::text(text), ClipboardSource::unknown(), {}, {}};
}

// Clicks where a user would: on the box of a switch or radio button, which may
// stretch far beyond its text, else in the middle.
void click(QAbstractButton *button)
{
    // The middle serves push buttons and tool buttons. On a wide check box it can miss: at 400
    // pixels the middle is x 200, and if box and text end at 120 the click falls on empty space,
    // which a check box does not take.
    QPoint at = button->rect().center();
    QStyleOptionButton option;
    // The style works out the indicator's place from the option, so the option needs the button's
    // rectangle, direction and state first.
    option.initFrom(button);
    if (qobject_cast<QCheckBox *>(button))
        at = button->style()
                 ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button)
                 .center();
    else if (qobject_cast<QRadioButton *>(button))
        at = button->style()
                 ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                 .center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// What the page shows, line by line from the top (by the middle of each control), left
// to right: labels, the texts of buttons, placeholders in [] and pop-up lists in ().
QStringList texts(QWidget *page)
{
    // Each text is kept with its position, because findChildren follows the object tree and not
    // the places on the screen.
    QList<std::pair<QPoint, QString>> found;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        // Asks whether the widget would show if the page did, so the result leaves out hidden
        // controls but does not depend on the window itself being open.
        if (!widget->isVisibleTo(page))
            continue;
        QString text;
        if (const auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (const auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (const auto *field = qobject_cast<QLineEdit *>(widget))
            text = u'[' + field->placeholderText() + u']';
        else if (const auto *combo = qobject_cast<QComboBox *>(widget)) {
            // All the entries are listed, not just the current one, so a missing or reordered
            // entry shows up in the comparison.
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items.append(combo->itemText(i));
            text = u'(' + items.join(u'|') + u')';
        }
        // Controls without text, such as buttons with only an icon, are left out. The position is
        // the left edge at half height, so that controls of different heights share a line: a
        // label at y 14 with height 20 and a combo box at y 6 with height 36 both give 24.
        if (!text.isEmpty())
            found.append({widget->mapTo(page, QPoint(0, widget->height() / 2)), text});
    }
    // Two controls count as one line only if their middles are exactly equal. With a difference of
    // one pixel the upper one comes first, wherever it stands from left to right.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList result;
    for (const auto &[position, text] : found)
        result.append(text);
    return result;
}

// Presses Tab until the focus comes back where it started; the object names on the way.
QStringList tabOrder(QWidget *start)
{
    QStringList names;
    // The bound ends the walk when the focus never returns to the start, for example when it
    // circles among other controls. The list then has 60 names and fails the comparison instead of
    // hanging the test.
    for (int presses = 0; presses < 60; ++presses) {
        // The key goes to whatever has the focus now, so the caller must give the focus to the
        // start widget before calling.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // A lost focus ends the walk just as a full round does. A caller that needs to tell them
        // apart checks the focus afterwards.
        if (!focus || focus == start)
            break;
        names.append(focus->objectName());
    }
    return names;
}

} // namespace

// The settings window as the application makes it: a real model over a settings file,
// the window opened through its controller, and the controls driven with mouse and keys.
class SettingsViewTest : public QObject
{
    Q_OBJECT

    std::optional<SettingsPagesFixture> m_fixture;
    // Becomes null when the window is destroyed, so it does not dangle once the fixture is gone.
    QPointer<SettingsView> m_view;

    // Builds a new fixture, which destroys any earlier one, and shows the window through its
    // controller. Hiding from screen captures is off and no link fetcher is given, so tests that
    // need either fill the fixture themselves. The wait for activation matters to the tests that
    // use the keyboard: without an active window there is no focus widget to send keys to.
    void open(const AppSettings &settings = {}, const QList<ApplicationHints> &running = {})
    {
        m_fixture.emplace(SettingsPagesFixture::Options {settings, false, {}, running});
        m_fixture->window.show();
        m_view = qobject_cast<SettingsView *>(m_fixture->window.window());
        QVERIFY(m_view);
        QVERIFY(QTest::qWaitForWindowActive(m_view));
    }

    // Counts writes, not changes: saving an unchanged value again would raise it too.
    [[nodiscard]] int saves() const { return m_fixture->writes.writes(settingsKey); }
    // Loads from the store beneath the counter and not from the controller, so it shows what was
    // really handed over for saving.
    [[nodiscard]] AppSettings stored() { return SettingsPersistence(m_fixture->store).load(); }

    QListWidget *sidebar() const
    {
        return m_view->findChild<QListWidget *>(QStringLiteral("settings-sidebar"));
    }
    QString title() const
    {
        return m_view->findChild<QLabel *>(QStringLiteral("settings-title"))->text();
    }
    // Searches the current page only, so the section must be chosen first. The result is null when
    // the page has no such name or when the control is of another type;
    // screenCaptureLineFollowsTheDesktop relies on that to prove a label absent.
    template<typename Control> Control *control(const QString &name) const
    {
        return m_view->page()->findChild<Control *>(name);
    }

    // The identifiers of the ignored applications, as the rows show them.
    QStringList ignoredRows() const
    {
        // Layouts place new rows while events are processed. Without this the rows just added
        // could still lack their final positions, and the sort below would give a meaningless
        // order.
        QApplication::processEvents();
        QWidget *page = m_view->page();
        QList<std::pair<int, QString>> rows;
        for (QLabel *label :
            page->findChildren<QLabel *>(QStringLiteral("ignored-application-identifier"))) {
            if (label->isVisibleTo(page))
                rows.append({label->mapTo(page, QPoint(0, 0)).y(), label->text()});
        }
        // Sorts by height on the page, so the result is the order a user sees and the test data
        // can check the sorting of the rows themselves.
        std::sort(rows.begin(), rows.end());
        QStringList result;
        for (const auto &[y, text] : rows)
            result.append(text);
        return result;
    }

    // Finds the row by the identifier it shows, since the remove buttons of all rows share one
    // object name. Hidden rows do not count. Null means that no visible row has the identifier,
    // which the caller must check before clicking.
    QToolButton *removeButton(const QString &identifier) const
    {
        for (QWidget *row :
            m_view->page()->findChildren<QWidget *>(QStringLiteral("ignored-application-row"))) {
            const auto *label
                = row->findChild<QLabel *>(QStringLiteral("ignored-application-identifier"));
            if (row->isVisibleTo(m_view->page()) && label->text() == identifier)
                return row->findChild<QToolButton *>(QStringLiteral("ignored-application-remove"));
        }
        return nullptr;
    }

private Q_SLOTS:
    // Qt needs this explicit call when resources come from a static library, as they are otherwise
    // not registered. The tests check that the sidebar entries and the remove buttons have icons.
    void initTestCase() { Q_INIT_RESOURCE(icons); }

    // Runs after each test and after each data row. The fixture's members go in reverse order of
    // declaration: the window first, then the services its pages refer to, and the temporary
    // directory last.
    void cleanup() { m_fixture.reset(); }

    void opensOnTheGeneralPageWithoutSaving()
    {
        open();
        QCOMPARE(m_view->size(), QSize(900, 500));
        QCOMPARE(m_view->selection(), std::optional(SettingsSection::general));
        QVERIFY(qobject_cast<GeneralSettingsView *>(m_view->page()));
        QCOMPARE(title(), QStringLiteral("通用"));

        QListWidget *list = sidebar();
        QStringList entries;
        for (int row = 0; row < list->count(); ++row) {
            entries.append(list->item(row)->text());
            QVERIFY(!list->item(row)->icon().isNull());
        }
        QCOMPARE(entries,
            (QStringList {
                QStringLiteral("通用"), QStringLiteral("隐私"), QStringLiteral("键盘快捷键")}));
        // The sidebar column is 190 wide; the title stands 16 from the page's edges.
        const QPoint titleAt = m_view->findChild<QLabel *>(QStringLiteral("settings-title"))
                                   ->mapTo(m_view, QPoint(0, 0));
        // Accepts x from 206 to 210: 190 for the sidebar, 16 for the margin and up to 4 more. The
        // message prints the x that was found, which a bare check would not show.
        QVERIFY2(titleAt.x() >= 190 + 16 && titleAt.x() <= 190 + 16 + 4,
            qPrintable(QString::number(titleAt.x())));
        QCOMPARE(titleAt.y(), 16);
        QCOMPARE(list->mapTo(m_view, QPoint(list->width(), 0)).x() <= 190, true);

        // Nothing chosen: the general page under its title.
        m_view->setSelection(SettingsSection::privacy);
        QVERIFY(qobject_cast<PrivacySettingsView *>(m_view->page()));
        QCOMPARE(title(), QStringLiteral("隐私"));
        // Moves away from the general page first, so that coming back to it proves something: the
        // selection stays empty while page and title fall back to the general ones.
        m_view->setSelection(std::nullopt);
        QCOMPARE(m_view->selection(), std::nullopt);
        QVERIFY(qobject_cast<GeneralSettingsView *>(m_view->page()));
        QCOMPARE(title(), QStringLiteral("通用"));

        // Opening again changes nothing and saves nothing either.
        m_view->close();
        m_fixture->window.show();
        // Waits on the same pointer as before, so closing must keep the window and show() must
        // bring it back. A window built anew would fail here.
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        QCOMPARE(saves(), 0);
    }

    void pagesShowTheirTexts()
    {
        open();
        QCOMPARE(texts(m_view->page()),
            (QStringList {QStringLiteral("登录时打开"), QStringLiteral("音效"),
                QStringLiteral("粘贴项目"), QStringLiteral("默认行为"),
                QStringLiteral("自动粘贴到当前应用"), QStringLiteral("只复制到剪贴板"),
                QStringLiteral("始终以纯文本粘贴"), QStringLiteral("保留历史"),
                QStringLiteral("保留期限"), QStringLiteral("(1 天|1 周|1 个月|1 年|永久)"),
                QStringLiteral("删除历史…")}));

        // open() reports a desktop that cannot hide windows from captures, so the line explaining
        // this is expected. The list of ignored applications is empty, so no row stands between
        // its heading and the field.
        m_view->setSelection(SettingsSection::privacy);
        QCOMPARE(texts(m_view->page()),
            (QStringList {QStringLiteral("在屏幕共享期间隐藏内容"),
                QStringLiteral("此桌面不支持在屏幕共享时隐藏窗口。"),
                QStringLiteral("生成链接预览"), QStringLiteral("忽略敏感内容"),
                QStringLiteral("忽略瞬时内容"), QStringLiteral("忽略应用程序"),
                QStringLiteral("[应用 Bundle ID]"), QStringLiteral("添加"),
                QStringLiteral("填写应用的桌面文件 ID：.desktop 文件名去掉扩展名，例如 "
                               "org.keepassxc.KeePassXC。"),
                QStringLiteral("退出应用时清空历史"), QStringLiteral("清理预览缓存")}));
    }

    // The explanation is the desktop's to give: where windows can be kept out of
    // captures there is nothing to explain.
    void screenCaptureLineFollowsTheDesktop()
    {
        // Filled by hand because open() always reports that hiding is unavailable. There is no
        // wait for the window to become active, as no key is sent.
        SettingsPagesFixture::Options options;
        options.canHideFromScreenCapture = true;
        m_fixture.emplace(options);
        m_fixture->window.show();
        m_view = qobject_cast<SettingsView *>(m_fixture->window.window());
        m_view->setSelection(SettingsSection::privacy);
        // The label must not exist at all. A merely hidden one would still be found by name and
        // fail the check.
        QVERIFY(!control<QLabel>(QStringLiteral("screen-capture-unsupported")));
        QVERIFY(control<QCheckBox>(QStringLiteral("hide-during-screen-sharing")));
    }

    // A row names the page, the identifiers ignored at the start, the control to use and the edit
    // that turns the starting settings into the expected ones. The edit touches just the field of
    // that control, so the comparison of the whole settings also catches a control that changes a
    // neighbouring field.
    void eachControlChangesItsFieldAndSavesOnce_data()
    {
        QTest::addColumn<SettingsSection>("section");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<SettingsEdit>("expected");

        const auto general = SettingsSection::general;
        const auto privacy = SettingsSection::privacy;
        QTest::addRow("登录时打开") << general << QStringList() << QStringLiteral("launch-at-login")
                                    << SettingsEdit([](AppSettings &s) { s.launchAtLogin = true; });
        QTest::addRow("音效") << general << QStringList() << QStringLiteral("sound-enabled")
                              << SettingsEdit([](AppSettings &s) { s.soundEnabled = false; });
        QTest::addRow("只复制到剪贴板")
            << general << QStringList() << QStringLiteral("default-paste-copyOnly")
            << SettingsEdit(
                   [](AppSettings &s) { s.defaultPasteBehavior = DefaultPasteBehavior::copyOnly; });
        QTest::addRow("始终以纯文本粘贴")
            << general << QStringList() << QStringLiteral("default-plain-text")
            << SettingsEdit([](AppSettings &s) { s.defaultPlainText = true; });
        QTest::addRow("保留期限") << general << QStringList() << QStringLiteral("retention")
                                  << SettingsEdit([](AppSettings &s) {
                                         s.retention = HistoryRetention::oneYear;
                                     });
        QTest::addRow("在屏幕共享期间隐藏内容")
            << privacy << QStringList() << QStringLiteral("hide-during-screen-sharing")
            << SettingsEdit([](AppSettings &s) { s.hideDuringScreenSharing = false; });
        QTest::addRow("生成链接预览")
            << privacy << QStringList() << QStringLiteral("link-previews-enabled")
            << SettingsEdit([](AppSettings &s) { s.linkPreviewsEnabled = false; });
        QTest::addRow("忽略敏感内容")
            << privacy << QStringList() << QStringLiteral("ignore-sensitive-content")
            << SettingsEdit([](AppSettings &s) { s.ignoreSensitiveContent = false; });
        QTest::addRow("忽略瞬时内容")
            << privacy << QStringList() << QStringLiteral("ignore-transient-content")
            << SettingsEdit([](AppSettings &s) { s.ignoreTransientContent = false; });
        QTest::addRow("退出应用时清空历史")
            << privacy << QStringList() << QStringLiteral("clear-history-on-quit")
            << SettingsEdit([](AppSettings &s) { s.clearHistoryOnQuit = true; });
        // The control is the button; the test types the identifier into the field before pressing
        // it.
        QTest::addRow("添加") << privacy << QStringList()
                              << QStringLiteral("ignored-application-add")
                              << SettingsEdit([](AppSettings &s) {
                                     s.ignoredBundleIdentifiers.insert(
                                         QStringLiteral("org.example.Vault"));
                                 });
        // Both rows have a remove button of the same name and the lookup takes the first it finds,
        // which must be that of a.one. With b.two still there, a button that cleared the whole
        // list would fail.
        QTest::addRow("minus.circle")
            << privacy << QStringList {QStringLiteral("a.one"), QStringLiteral("b.two")}
            << QStringLiteral("ignored-application-remove") << SettingsEdit([](AppSettings &s) {
                   s.ignoredBundleIdentifiers.remove(QStringLiteral("a.one"));
               });
    }

    void eachControlChangesItsFieldAndSavesOnce()
    {
        QFETCH(SettingsSection, section);
        QFETCH(QStringList, ignored);
        QFETCH(QString, control);
        QFETCH(SettingsEdit, expected);

        AppSettings initial;
        initial.ignoredBundleIdentifiers = QSet<QString>(ignored.cbegin(), ignored.cend());
        open(initial);
        m_view->setSelection(section);
        AppSettings wanted = initial;
        expected(wanted);
        // Guards the test data: an edit that sets a field to the value it already has would expect
        // no change, and the row would no longer describe what its control does.
        QVERIFY(!(wanted == initial));

        if (control == u"retention") {
            // Written with this-> because the fetched column named control hides the method.
            auto *combo = this->control<QComboBox>(control);
            QVERIFY(combo);
            // The list is opened and the keys go to it. A closed combo box would take each Down as
            // a change of its own, giving two saves instead of one.
            combo->showPopup();
            QAbstractItemView *list = combo->view();
            QTRY_VERIFY(list->isVisible());
            // From "1 周" down to "1 年" in the open list: one change, when it is taken.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Down);
            // Moving through the open list only marks entries. Saving here would store "1 个月" on
            // the way to "1 年".
            QCOMPARE(saves(), 0);
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(combo->currentText(), QStringLiteral("1 年"));
        } else {
            if (control == u"ignored-application-add")
                QTest::keyClicks(
                    this->control<QLineEdit>(QStringLiteral("ignored-application-field")),
                    QStringLiteral("org.example.Vault"));
            auto *button = this->control<QAbstractButton>(control);
            QVERIFY(button);
            click(button);
        }

        // Three checks that fail for different reasons: the controller did not get the change, it
        // was saved too often or not at all, or what was saved reads back differently.
        QCOMPARE(m_fixture->settings.settings(), wanted);
        QCOMPARE(saves(), 1);
        QCOMPARE(stored(), wanted);
    }

    // The page follows the settings, whoever changes them, and every change is stored
    // at once, the window open or not: a pause from the tray must survive a restart.
    void changesFromElsewhereAreShownAndSaved()
    {
        // The check box is looked up before the change and read after it, so the page must update
        // its controls in place.
        open();
        auto *sound = control<QCheckBox>(QStringLiteral("sound-enabled"));
        // Two fields change in one call and one save is expected, so saving goes by call and not
        // by field. The two pauses below bring the count to 2 and then to 3.
        AppSettings changed = m_fixture->settings.settings();
        changed.soundEnabled = false;
        changed.retention = HistoryRetention::forever;
        m_fixture->settings.setSettings(changed);
        QVERIFY(!sound->isChecked());
        QCOMPARE(
            control<QComboBox>(QStringLiteral("retention"))->currentText(), QStringLiteral("永久"));
        QCOMPARE(saves(), 1);

        // The tray's pause switch while the window is open.
        m_fixture->settings.setRecordingPaused(true);
        QCOMPARE(saves(), 2);
        QVERIFY(stored().recordingPaused);

        // With the window closed the save cannot depend on a page being shown.
        m_view->close();
        m_fixture->settings.setRecordingPaused(false);
        QCOMPARE(saves(), 3);
        QVERIFY(!stored().recordingPaused);
    }

    void ignoredApplications_data()
    {
        QTest::addColumn<QStringList>("initial");
        // "type:<text>" types into the field, "add" presses the button, "return" the
        // key in the field, "remove:<identifier>" the row's button.
        QTest::addColumn<QStringList>("steps");
        // The rows expected at the end from top to bottom, then the text left in the field, then
        // the number of writes over all steps.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("saves");

        QTest::addRow("spaces only add nothing and stay")
            << QStringList() << QStringList {QStringLiteral("type:   "), QStringLiteral("add")}
            << QStringList() << QStringLiteral("   ") << 0;
        QTest::addRow("surrounding spaces are trimmed")
            << QStringList()
            << QStringList {QStringLiteral("type:  org.example.Vault  "), QStringLiteral("add")}
            << QStringList {QStringLiteral("org.example.Vault")} << QString() << 1;
        // The field is emptied as after a successful add, but the set has not changed and nothing
        // is written.
        QTest::addRow("a duplicate leaves one row")
            << QStringList {QStringLiteral("org.example.Vault")}
            << QStringList {QStringLiteral("type:org.example.Vault"), QStringLiteral("add")}
            << QStringList {QStringLiteral("org.example.Vault")} << QString() << 0;
        // Identifiers differ by letter case, so both stay. Capitals sort first, as O (79) comes
        // before o (111) in character order.
        QTest::addRow("letter case makes two rows")
            << QStringList {QStringLiteral("org.example.vault")}
            << QStringList {QStringLiteral("type:ORG.EXAMPLE.VAULT"), QStringLiteral("add")}
            << QStringList {QStringLiteral("ORG.EXAMPLE.VAULT"),
                   QStringLiteral("org.example.vault")}
            << QString() << 1;
        // Ascending means character order and not alphabetical order: C (67) comes before a (97),
        // so C.three leads although it was added second. Three adds make three saves.
        QTest::addRow("rows in ascending order")
            << QStringList()
            << QStringList {QStringLiteral("type:b.two"), QStringLiteral("add"),
                   QStringLiteral("type:C.three"), QStringLiteral("add"),
                   QStringLiteral("type:a.one"), QStringLiteral("add")}
            << QStringList {QStringLiteral("C.three"), QStringLiteral("a.one"),
                   QStringLiteral("b.two")}
            << QString() << 3;
        QTest::addRow("remove one")
            << QStringList {QStringLiteral("a.one"), QStringLiteral("b.two"),
                   QStringLiteral("c.three")}
            << QStringList {QStringLiteral("remove:b.two")}
            << QStringList {QStringLiteral("a.one"), QStringLiteral("c.three")} << QString() << 1;
        // Passes through an empty list, then checks that a row can still be added. Removal and
        // addition are saved separately, hence 2.
        QTest::addRow("remove all, then add")
            << QStringList {QStringLiteral("a.one")}
            << QStringList {QStringLiteral("remove:a.one"), QStringLiteral("type:b.two"),
                   QStringLiteral("add")}
            << QStringList {QStringLiteral("b.two")} << QString() << 2;
        // The text stays in the field and nothing is written; adding is left to the button.
        QTest::addRow("Return does not add")
            << QStringList() << QStringList {QStringLiteral("type:x.y"), QStringLiteral("return")}
            << QStringList() << QStringLiteral("x.y") << 0;
    }

    void ignoredApplications()
    {
        QFETCH(QStringList, initial);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(QString, field);
        QFETCH(int, saves);

        AppSettings settings;
        settings.ignoredBundleIdentifiers = QSet<QString>(initial.cbegin(), initial.cend());
        open(settings);
        m_view->setSelection(SettingsSection::privacy);
        auto *edit = control<QLineEdit>(QStringLiteral("ignored-application-field"));
        QCOMPARE(edit->text(), QString());
        // Steps run in order on the same field, which is not cleared between them. Adding must
        // empty it: otherwise "type:b.two", "add", "type:C.three" would leave "b.twoC.three" in
        // the field.
        for (const QString &step : steps) {
            if (step.startsWith(u"type:")) {
                edit->setFocus();
                // Cuts off the five characters of "type:" and keeps the rest as it is, spaces
                // included. "remove:" below is seven characters long, so "remove:b.two" gives
                // "b.two".
                QTest::keyClicks(edit, step.sliced(5));
                // The completion list must not stand in the way of the next step.
                if (edit->completer()->popup()->isVisible())
                    QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
            } else if (step == u"add") {
                click(control<QPushButton>(QStringLiteral("ignored-application-add")));
            } else if (step == u"return") {
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (step.startsWith(u"remove:")) {
                QToolButton *remove = removeButton(step.sliced(7));
                // Stops with the step as the message when no visible row has the identifier,
                // before the null button is used.
                QVERIFY2(remove, qPrintable(step));
                QCOMPARE(remove->icon().isNull(), false);
                click(remove);
            }
        }
        QCOMPARE(ignoredRows(), rows);
        QCOMPARE(edit->text(), field);
        QCOMPARE(this->saves(), saves);
        const QSet<QString> expected(rows.cbegin(), rows.cend());
        QCOMPARE(m_fixture->settings.settings().ignoredBundleIdentifiers, expected);
        // The starting settings are handed to the controller and not written to the store. Without
        // a save the store therefore reads back empty, even in the duplicate case, where the
        // controller holds org.example.Vault from the start.
        QCOMPARE(stored().ignoredBundleIdentifiers, saves > 0 ? expected : QSet<QString>());
    }

    void completionOffersInstalledCopiedFromAndRunningApplications()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("home/applications"))));
        // The file name without its extension becomes the identifier. The editor also states a
        // window class, which is what links its running window to this entry.
        const QList<std::pair<QString, QByteArray>> entries {
            {QStringLiteral("org.example.Vault"), "Name=Vault\nExec=vault\n"},
            {QStringLiteral("org.example.Editor"),
                "Name=Editor\nExec=editor\nStartupWMClass=Editor\n"},
        };
        for (const auto &[id, lines] : entries) {
            QFile entry(data.filePath(QStringLiteral("home/applications/%1.desktop").arg(id)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\n" + lines);
        }
        // The fixture reads the installed applications while it is built, so the environment must
        // be set before open().
        EnvironmentGuard environment;
        environment.set("XDG_DATA_HOME", QFile::encodeName(data.filePath(QStringLiteral("home"))));
        // Points to a directory that is not created, which keeps the applications of the test
        // machine out of the suggestions. Leaving the variable unset would bring in the standard
        // system directories.
        environment.set("XDG_DATA_DIRS", QFile::encodeName(data.filePath(QStringLiteral("none"))));

        // The windows open now: an installed editor known by its class, a program without
        // an entry (named by its class, as its copies are) and Corvel's own window.
        const auto window = [](const char *instance, const char *name, qint64 pid) {
            ApplicationHints hints;
            hints.wmClassInstance = QString::fromLatin1(instance);
            hints.wmClassName = QString::fromLatin1(name);
            hints.pid = pid;
            return hints;
        };
        // The last window carries this process's own identifier, which marks it as the
        // application's own window. It must not appear among the suggestions.
        const QList<ApplicationHints> running {window("editor", "Editor", 4242),
            window("scratch", "Scratch", 4243),
            window("corvel", "corvel", QCoreApplication::applicationPid())};
        open({}, running);
        const ParsedClipboard copied {ClipboardPayload::text(QStringLiteral("copied")),
            ClipboardSource {QStringLiteral("com.example.Notes"), QStringLiteral("Notes")}, {}, {}};
        // Recorded after the window is open but before the privacy page is chosen, so the
        // suggestions must come from the history as it is by then.
        QVERIFY(m_fixture->repository->record(copied, ClipboardParser::fingerprint(copied), now));
        // Four names in character order, hence the capital S first. The editor is both installed
        // and running but is listed once, under its entry and not under its window class.
        QCOMPARE(applicationIdSuggestions(
                     m_fixture->desktopEntries, m_fixture->repository.get(), running),
            (QStringList {QStringLiteral("Scratch"), QStringLiteral("com.example.Notes"),
                QStringLiteral("org.example.Editor"), QStringLiteral("org.example.Vault")}));

        m_view->setSelection(SettingsSection::privacy);
        auto *edit = control<QLineEdit>(QStringLiteral("ignored-application-field"));
        QCompleter *completer = edit->completer();
        QVERIFY(completer);
        edit->setFocus();
        // Any part of the identifier, in any letter case.
        QTest::keyClicks(edit, QStringLiteral("VAUL"));
        QTRY_VERIFY(completer->popup()->isVisible());
        // Of the four suggestions only org.example.Vault contains "vaul".
        QCOMPARE(completer->completionCount(), 1);
        QCOMPARE(completer->currentCompletion(), QStringLiteral("org.example.Vault"));
        // Down marks the first entry, so that Return has something to take.
        QTest::keyClick(completer->popup(), Qt::Key_Down);
        QTest::keyClick(completer->popup(), Qt::Key_Return);
        QTRY_VERIFY(!completer->popup()->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("org.example.Vault"));
        // Taking a completion with Return adds nothing: only the button does.
        QVERIFY(m_fixture->settings.settings().ignoredBundleIdentifiers.isEmpty());

        // Copied from, and running now.
        for (const auto &[typed, offered] :
            {std::pair {QStringLiteral("notes"), QStringLiteral("com.example.Notes")},
                std::pair {QStringLiteral("edit"), QStringLiteral("org.example.Editor")}}) {
            // Emptied first, or the typed letters would follow the identifier taken before and
            // match nothing.
            edit->clear();
            QTest::keyClicks(edit, typed);
            QTRY_VERIFY(completer->popup()->isVisible());
            QCOMPARE(completer->currentCompletion(), offered);
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
        }
        QCOMPARE(saves(), 0);
    }

    // The answer is the text of the button to press. Two items are recorded, so cancelling must
    // leave 2 and deleting 0.
    void clearHistoryAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("itemsLeft");
        QTest::addRow("取消") << QStringLiteral("取消") << 2;
        QTest::addRow("删除") << QStringLiteral("删除") << 0;
    }

    void clearHistoryAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(int, itemsLeft);
        open();
        for (const QString &text : {QStringLiteral("one"), QStringLiteral("two")}) {
            const ParsedClipboard capture = textCapture(text);
            QVERIFY(
                m_fixture->repository->record(capture, ClipboardParser::fingerprint(capture), now));
        }
        auto *page = qobject_cast<GeneralSettingsView *>(m_view->page());
        click(control<QPushButton>(QStringLiteral("clear-history")));
        // The pointer is guarded because the alert is destroyed after it is answered, and the test
        // waits for it to become null.
        const QPointer<QMessageBox> alert = page->clearHistoryAlert();
        QVERIFY(alert);
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        // Asking deletes nothing by itself.
        QCOMPARE(m_fixture->repository->fetchItems()->size(), 2);
        QCOMPARE(alert->text(), QStringLiteral("删除全部剪贴板历史？"));
        QCOMPARE(alert->informativeText(), QString());
        QStringList buttons;
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : alert->buttons()) {
            buttons.append(button->text());
            if (button->text() == answer)
                chosen = button;
        }
        // The order of the buttons in a message box depends on the platform, so both lists are
        // sorted and only the texts are compared.
        buttons.sort();
        QStringList expected {QStringLiteral("取消"), QStringLiteral("删除")};
        expected.sort();
        QCOMPARE(buttons, expected);
        QVERIFY(chosen);
        click(chosen);
        // The alert may go only once events are processed, hence the repeated check. The page must
        // have let go of it as well, as the next line verifies.
        QTRY_VERIFY(!alert);
        QVERIFY(!page->clearHistoryAlert());
        QCOMPARE(m_fixture->repository->fetchItems()->size(), itemsLeft);
        // Clearing the history is an action and not a setting, so the settings must not be
        // written.
        QCOMPARE(saves(), 0);
    }

    // Emptying the cache says so, also when there was nothing in it.
    void clearingThePreviewCacheSaysSo()
    {
        HttpTestServer server;
        QVERIFY(server.listen());
        server.setResponse(
            QStringLiteral("/page"), HttpTestResponse::html("<title>A page</title>"));
        SettingsPagesFixture::Options options;
        // Must be set before the fixture is built, since its constructor calls this function once
        // to make the fetcher. The page then comes from the local test server.
        options.makeLinkFetcher = [] {
            return std::make_unique<NetworkLinkMetadataFetcher>(
                NetworkLinkMetadataFetcher::Limits {2s, 1024 * 1024, 5, false});
        };
        m_fixture.emplace(options);
        m_fixture->window.show();
        m_view = qobject_cast<SettingsView *>(m_fixture->window.window());
        m_view->setSelection(SettingsSection::privacy);

        const WebLink link
            = WebLink::fromString(server.url(QStringLiteral("/page")).toString()).value();
        // The answer arrives later through the callback, so the flag is polled. It turns true only
        // if a preview came back; a failed fetch would let the wait run out.
        bool fetched = false;
        m_fixture->linkPreviews.preview(link, true, this,
            [&fetched](std::optional<LinkPreview> preview) { fetched = bool(preview); });
        QTRY_VERIFY(fetched);
        // Proves that the cache holds the preview first. Without this the check after the click
        // would also pass if nothing had ever been cached.
        QVERIFY(m_fixture->linkPreviews.cachedPreview(link, true));

        auto *clear = control<QPushButton>(QStringLiteral("clear-preview-cache"));
        click(clear);
        QVERIFY(!m_fixture->linkPreviews.cachedPreview(link, true));
        QCOMPARE(m_fixture->notices.userNotice(), std::optional(QStringLiteral("预览缓存已清理")));

        // Replaces the notice of the first click, so that the second must set it again. Otherwise
        // the old text would still be there and the check would pass without a new notice. By now
        // the cache is empty.
        m_fixture->notices.setUserNotice(QStringLiteral("earlier"));
        click(clear);
        QCOMPARE(m_fixture->notices.userNotice(), std::optional(QStringLiteral("预览缓存已清理")));
        QCOMPARE(saves(), 0);
    }

    void arrowKeysChooseTheSection()
    {
        open();
        QListWidget *list = sidebar();
        // The sidebar must have the focus as soon as the window opens, without a click, for the
        // arrow keys to work at once.
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(m_view->selection(), std::optional(SettingsSection::privacy));
        QVERIFY(qobject_cast<PrivacySettingsView *>(m_view->page()));
        QCOMPARE(title(), QStringLiteral("隐私"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(m_view->selection(), std::optional(SettingsSection::shortcuts));
        QCOMPARE(title(), QStringLiteral("键盘快捷键"));
        // Two steps back from the third entry, through privacy to general, so the keys are checked
        // in both directions.
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(m_view->selection(), std::optional(SettingsSection::general));
        QVERIFY(qobject_cast<GeneralSettingsView *>(m_view->page()));
        QCOMPARE(saves(), 0);
    }

    // The names are listed in the order in which Tab must reach them, so a control that is
    // reachable but out of turn fails too.
    void tabReachesEveryControl_data()
    {
        QTest::addColumn<SettingsSection>("section");
        QTest::addColumn<QStringList>("controls");
        QTest::addRow("通用") << SettingsSection::general
                              << QStringList {QStringLiteral("launch-at-login"),
                                     QStringLiteral("sound-enabled"),
                                     // The picker is one stop; the arrow keys move in it.
                                     QStringLiteral("default-paste-automatic"),
                                     QStringLiteral("default-plain-text"),
                                     QStringLiteral("retention"), QStringLiteral("clear-history")};
        QTest::addRow("隐私") << SettingsSection::privacy
                              << QStringList {QStringLiteral("hide-during-screen-sharing"),
                                     QStringLiteral("link-previews-enabled"),
                                     QStringLiteral("ignore-sensitive-content"),
                                     QStringLiteral("ignore-transient-content"),
                                     QStringLiteral("ignored-application-remove"),
                                     QStringLiteral("ignored-application-field"),
                                     QStringLiteral("ignored-application-add"),
                                     QStringLiteral("clear-history-on-quit"),
                                     QStringLiteral("clear-preview-cache")};
    }

    void tabReachesEveryControl()
    {
        QFETCH(SettingsSection, section);
        QFETCH(QStringList, controls);
        AppSettings settings;
        // One ignored application gives the privacy page a row, so that its remove button takes
        // part in the round.
        settings.ignoredBundleIdentifiers = {QStringLiteral("org.example.Vault")};
        open(settings);
        QListWidget *list = sidebar();
        list->setFocus();
        // Uses the section's number as the count of Down presses, so the enumeration must follow
        // the order of the sidebar: 0 for general needs none, 1 for privacy needs one.
        for (int row = 0; row < int(section); ++row)
            QTest::keyClick(list, Qt::Key_Down);
        // Changing the page must leave the focus in the sidebar, as the round below starts and
        // ends there.
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(tabOrder(list), controls);
        // Tells a full round from a lost focus, since tabOrder stops at either with the same list
        // of names.
        QCOMPARE(QApplication::focusWidget(), list);
    }
};

CORVEL_TEST(SettingsViewTest);
#include "settingsviewtest.moc"
