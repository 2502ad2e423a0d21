// Takes the pictures of the overlay shown in the README, under a test X server:
// every card kind, a pinboard chosen, the toast, a search typed into the overlay and one
// without results, in a light and a dark palette. Given a translation ("en"), in that
// language, with content a user of it would copy, and "-en" at the end of each name.
//
// Usage: corvel_overlay_screenshots <output folder> [translation]

#include "app/interfacelanguage.h"
#include "overlayfixture.h"
#include "persistence/imagefilestore.h"
#include "stores/linkmetadatafetcher.h"
#include "testimages.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>

namespace {

// What the pictures show, in the language of the interface around it.
struct Content
{
    QString pageTitle;
    // The suffix matters: writeImage chooses the file format by it, so a translated name must keep
    // one.
    QString seaside;
    QString mountain;
    QString report;
    // Only recorded as a path and never written, so its card refers to a file that does not exist.
    QString deleted;
    // Must contain "meet" in some case in every language, since main types that for the search
    // picture. The Chinese text has it in its English half.
    QString notes;
    QString work;
    QString replies;
    // Must match none of the recorded items, or the picture without results would show cards.
    QString missingQuery;
};

// Filled by position, and every field is a QString, so two swapped entries would still compile and
// only show up in the pictures.
const Content chineseContent {QStringLiteral("Qt 6 文档 — 模型与视图编程"),
    QStringLiteral("海边.jpg"), QStringLiteral("山.png"), QStringLiteral("季度报告.pdf"),
    QStringLiteral("已删除.png"),
    QStringLiteral("会议纪要：周四下午三点在三楼会议室讨论发布计划。请各位提前准备演示材料，"
                   "并把问题清单发到群里。\n\nMeeting notes: release planning on Thursday, "
                   "3 pm, room 3.02. Bring your demos and send open questions beforehand."),
    QStringLiteral("工作"), QStringLiteral("常用回复"), QStringLiteral("没有这个")};

const Content englishContent {QStringLiteral("Qt 6 — Model/View Programming"),
    QStringLiteral("Seaside.jpg"), QStringLiteral("Mountain.png"),
    QStringLiteral("Quarterly report.pdf"), QStringLiteral("Deleted.png"),
    QStringLiteral("Meeting notes: release planning on Thursday, 3 pm, room 3.02. Bring your "
                   "demos and send open questions beforehand.\n\nThe release candidate is "
                   "tagged on Monday; translations close the Friday before."),
    QStringLiteral("Work"), QStringLiteral("Replies"), QStringLiteral("nothing like this")};

// Titles as a page would give them, without a network.
class KnownTitles final : public LinkMetadataFetching
{
public:
    explicit KnownTitles(QString title)
        : m_title(std::move(title))
    { }

    // Every address gets the same title.
    void fetch(const QUrl &url, Completion done) override
    {
        // Queued, so done runs from the event loop after fetch has returned and never inside the
        // call. The title, address and callback are captured by value and stay valid until then;
        // the waits in main let the event through.
        QMetaObject::invokeMethod(
            qApp,
            [title = m_title, url, done = std::move(done)] {
                done(LinkMetadata {title, url});
            },
            Qt::QueuedConnection);
    }

private:
    QString m_title;
};

QPalette darkPalette()
{
    // setColor without a group sets the role for the active, inactive and disabled groups alike,
    // so disabled text is as bright as the rest.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x50));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf2));
    return palette;
}

// Records from the oldest to the newest: 2880, 1560, 180, 42, 12 and 0 minutes ago. Counted from
// the newest, index 0 is the notes and index 3 the single seaside file; main picks items by these
// indexes, so a change here changes its pictures.
void fill(OverlayFixture &fixture, const Content &content)
{
    const QString photos = fixture.path(QStringLiteral("Pictures"));
    const QString one = fixture.writeImage(QStringLiteral("Pictures/") + content.seaside,
        OverlayFixture::picture(1600, 1000, QColor(0x2a, 0x6f, 0xdb), QColor(0x7a, 0xd7, 0xf0)));
    const QString two = fixture.writeImage(QStringLiteral("Pictures/") + content.mountain,
        OverlayFixture::picture(800, 1000, QColor(0x3b, 0x8c, 0x4a), QColor(0xd9, 0xe8, 0x9a)));
    const QString report
        = fixture.writeFile(QStringLiteral("Documents/") + content.report, "%PDF-1.4");

    // One path exists and the other does not, so this card mixes a present file with a missing
    // one.
    fixture.record(ClipboardPayload::files({{report, content.report, {}},
                       {photos + u'/' + content.deleted, content.deleted, {}}}),
        2 * 24 * 60);
    fixture.record(
        ClipboardPayload::files({{one, content.seaside, {}}, {two, content.mountain, {}}}),
        26 * 60);
    fixture.record(ClipboardPayload::files({{one, content.seaside, {}}}), 3 * 60);
    // The encoded bytes travel beside the payload, whose size is given by hand and has to agree
    // with the 1280 by 720 picture.
    const QByteArray png = encodedImage(
        OverlayFixture::picture(1280, 720, QColor(0xe8, 0x6a, 0x3c), QColor(0xf5, 0xc2, 0x4b)),
        "PNG");
    fixture.record(ClipboardPayload::image({1280, 720, {}}), 42, png);
    fixture.record(ClipboardPayload::url(*WebLink::fromString(
                       QStringLiteral("https://doc.qt.io/qt-6/model-view-programming.html"))),
        12);
    fixture.record(ClipboardPayload::text(content.notes), 0);
}

bool save(QWidget *widget, const QString &path)
{
    // The pending events and the wait let layout, previews and repaints finish before the picture
    // is taken. grab() renders the widget itself, so other windows on the screen do not appear in
    // it.
    QApplication::processEvents();
    QTest::qWait(300);
    const QPixmap picture = widget->grab();
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Each character as a key press of its own, delivered as the window system does.
void typeInto(QWindow *window, const QString &text)
{
    // The key code is unknown and the character travels as text, so Chinese works like Latin. The
    // loop goes by UTF-16 unit, so texts should keep to characters that fit in one.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before anything asks for a standard path, so the run stays out of the user's own
    // settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    // Counted after QApplication is made, because it removes the options it knows, such as
    // -platform, from argc and argv. Exit code 2 means wrong arguments or a missing translation, 1
    // a failed picture or window.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: corvel_overlay_screenshots <output folder> [translation]\n");
        return 2;
    }
    const QString translation = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Installed before any widget exists, so texts set while the widgets are built are already
    // translated.
    if (!translation.isEmpty() && !InterfaceLanguage::install(translation, application)) {
        std::fprintf(stderr, "no translation %s\n", qPrintable(translation));
        return 2;
    }
    // Any translation gets the English content, not just "en"; only the interface texts and the
    // file names follow the argument.
    const Content &content = translation.isEmpty() ? chineseContent : englishContent;
    const QString language = translation.isEmpty() ? QString() : u'-' + translation;
    Q_INIT_RESOURCE(icons);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    // Copied before the loop replaces the application palette.
    const QPalette light = QApplication::palette();

    bool ok = true;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : light);
        // With the translation "en" the dark pass gives "-dark-en.png", so its first file is
        // overlay-dark-en.png; without one it is overlay-dark.png.
        const QString suffix = (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))
            + language + QStringLiteral(".png");
        // A new fixture for each palette starts from an empty history, so the pinboards and items
        // of the light pass do not show up in the dark one.
        OverlayFixture fixture;
        LinkPreviewService links(std::make_unique<KnownTitles>(content.pageTitle));
        // The application the items were copied from, with an icon of its own.
        QImage icon(64, 64, QImage::Format_ARGB32);
        // The pixels are undefined until filled, and the corners outside the rounded square are
        // never painted.
        icon.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the icon is written to its file.
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(0xf0, 0x8a, 0x00));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
            painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
            for (const int y : {22, 32, 42})
                painter.drawLine(16, y, 48, y);
        }
        const QString iconPath = fixture.writeImage(QStringLiteral("share/icons/editor.png"), icon);
        // The base name equals the source identifier that record uses by default, which ties the
        // items to this entry. The icon is given as a full path, so no icon theme is needed.
        fixture.writeFile(QStringLiteral("share/applications/org.example.Editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nIcon=" + iconPath.toUtf8()
                + "\n");
        DesktopEntryIndex entries({fixture.path(QStringLiteral("share"))}, QStringLiteral("C"));
        // Has to come before open, which hands the index to the previews.
        fixture.desktopEntries = &entries;
        fill(fixture, content);
        (void)fixture.repository->createPinboard(content.work);
        (void)fixture.repository->createPinboard(content.replies);
        fixture.open(true, &links);
        fixture.view->show();
        if (!QTest::qWaitForWindowExposed(fixture.view.get()))
            return 1;
        QTest::qWait(500);
        ok &= save(fixture.view.get(), output + QStringLiteral("/overlay") + suffix);

        // Three steps from the first card lead to index 3, the item that is then added to the
        // pinboard, so the toast picture shows that card selected.
        fixture.session->moveNext();
        fixture.session->moveNext();
        fixture.session->moveNext();
        fixture.session->addToPinboard(
            fixture.session->visibleItem(3), fixture.session->pinboards().pinboards().first());
        ok &= save(fixture.view.get(), output + QStringLiteral("/toast") + suffix);

        // The toast has gone before the next pictures.
        fixture.session->setToastDuration(std::chrono::milliseconds(1));
        // A new toast takes over with the duration of one millisecond just set, and the wait after
        // it leaves time for it to vanish.
        fixture.session->showToast(QString());
        QTest::qWait(600);
        // Relies on the first pinboard in the list being the one created first. It then holds two
        // items: the one added for the toast and the newest, added here directly through the
        // repository.
        const QUuid work = fixture.session->pinboards().pinboards().first().id;
        (void)fixture.repository->addItem(fixture.session->visibleItem(0).id, work);
        fixture.session->selectPinboard(work);
        ok &= save(fixture.view.get(), output + QStringLiteral("/pinboard") + suffix);

        // Typed into the overlay, as a user starts a search.
        fixture.session->selectPinboard(std::nullopt);
        fixture.view->activateWindow();
        // The focus is set by hand next, should the window manager be slow to activate.
        (void)QTest::qWaitForWindowActive(fixture.view.get());
        fixture.view->setFocus();
        typeInto(fixture.view->windowHandle(), QStringLiteral("meet"));
        ok &= save(fixture.view.get(), output + QStringLiteral("/search") + suffix);

        // Cleared first, or the next text would be appended to "meet".
        fixture.view->searchField()->searchField()->clear();
        typeInto(fixture.view->windowHandle(), content.missingQuery);
        ok &= save(fixture.view.get(), output + QStringLiteral("/empty-search") + suffix);
    }
    // A picture that could not be saved does not stop the later ones; it only turns the exit code
    // into 1.
    return ok ? 0 : 1;
}
