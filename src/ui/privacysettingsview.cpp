/*
 * Lays out the privacy switches, the list of ignored applications and the button that clears the
 * preview cache. The list is driven one way: adding and removing only edit the settings, and the
 * callback given to follow redraws the rows from them. No click handler touches the rows directly,
 * so they show what the settings hold, whoever changed them.
 */
#include "ui/privacysettingsview.h"

#include "app/usernotices.h"
#include "platform/freedesktop/symbolicons.h"
#include "stores/linkpreviewservice.h"

#include <QCheckBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The services are moved into the member, so the body must use m_services; the parameter is no
// longer good for reading.
PrivacySettingsView::PrivacySettingsView(
    SettingsController &settings, Services services, QWidget *parent)
    : SettingsPage(settings, parent)
    , m_services(std::move(services))
{
    QVBoxLayout *content = addSection();
    // The switch and the line under it that explains it, close together.
    auto *screenSharing = new QVBoxLayout;
    screenSharing->setSpacing(2);
    content->addLayout(screenSharing);
    addSwitch(screenSharing, tr("在屏幕共享期间隐藏内容"), &AppSettings::hideDuringScreenSharing,
        QStringLiteral("hide-during-screen-sharing"));
    if (!m_services.canHideFromScreenCapture) {
        // The choice is still kept, for a desktop that can honour it.
        auto *unsupported = new QLabel(tr("此桌面不支持在屏幕共享时隐藏窗口。"));
        unsupported->setObjectName(QStringLiteral("screen-capture-unsupported"));
        unsupported->setWordWrap(true);
        unsupported->setForegroundRole(QPalette::PlaceholderText);
        // Under the switch's text, not under its box.
        const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth)
            + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        // The margin is the width of the box plus its gap to the text: 16 and 6, for instance,
        // give 22. Both come from the style, so the line stays aligned when the style differs.
        unsupported->setContentsMargins(indent, 0, 0, 0);
        screenSharing->addWidget(unsupported);
    }
    addSwitch(content, tr("生成链接预览"), &AppSettings::linkPreviewsEnabled,
        QStringLiteral("link-previews-enabled"));
    addSwitch(content, tr("忽略敏感内容"), &AppSettings::ignoreSensitiveContent,
        QStringLiteral("ignore-sensitive-content"));
    addSwitch(content, tr("忽略瞬时内容"), &AppSettings::ignoreTransientContent,
        QStringLiteral("ignore-transient-content"));

    QVBoxLayout *applications = addSection(tr("忽略应用程序"));
    // The rows have a layout of their own, so that showIgnoredApplications can empty it without
    // reaching the field and buttons below. It must exist before follow is given the callback that
    // fills it.
    m_ignoredRows = new QVBoxLayout;
    m_ignoredRows->setContentsMargins(0, 0, 0, 0);
    m_ignoredRows->setSpacing(applications->spacing());
    applications->addLayout(m_ignoredRows);
    follow([this](const AppSettings &settings) {
        showIgnoredApplications(settings.ignoredBundleIdentifiers);
    });

    m_ignoredBundleIdentifier = new QLineEdit;
    m_ignoredBundleIdentifier->setObjectName(QStringLiteral("ignored-application-field"));
    m_ignoredBundleIdentifier->setPlaceholderText(tr("应用 Bundle ID"));
    // The function may be empty, and calling it then would throw; the field simply gets no
    // suggestions. It is asked once, while the page is built, so the list does not change
    // afterwards.
    const QStringList suggestions = m_services.applicationIdSuggestions
        ? m_services.applicationIdSuggestions()
        : QStringList();
    auto *completer = new QCompleter(new QStringListModel(suggestions, this), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // "keepass" finds "org.keepassxc.KeePassXC".
    completer->setFilterMode(Qt::MatchContains);
    m_ignoredBundleIdentifier->setCompleter(completer);
    // Return in the field adds nothing: only the button does.
    auto *add = new QPushButton(tr("添加"));
    add->setObjectName(QStringLiteral("ignored-application-add"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &PrivacySettingsView::addIgnoredApplication);
    auto *adding = new QHBoxLayout;
    adding->addWidget(m_ignoredBundleIdentifier, 1);
    adding->addWidget(add);
    // The field's own words come from another desktop: say what a Linux application is
    // known by.
    auto *identifierHint = new QLabel(
        tr("填写应用的桌面文件 ID：.desktop 文件名去掉扩展名，例如 org.keepassxc.KeePassXC。"));
    identifierHint->setObjectName(QStringLiteral("ignored-application-hint"));
    identifierHint->setWordWrap(true);
    identifierHint->setForegroundRole(QPalette::PlaceholderText);
    auto *field = new QVBoxLayout;
    field->setSpacing(2);
    field->addLayout(adding);
    field->addWidget(identifierHint);
    applications->addLayout(field);

    addSwitch(applications, tr("退出应用时清空历史"), &AppSettings::clearHistoryOnQuit,
        QStringLiteral("clear-history-on-quit"));

    auto *clearCache = new QPushButton(tr("清理预览缓存"));
    clearCache->setObjectName(QStringLiteral("clear-preview-cache"));
    clearCache->setAutoDefault(false);
    // The notice is set after the cache has been cleared, as it reports that in the past tense.
    connect(clearCache, &QPushButton::clicked, this, [this] {
        m_services.linkPreviews.clearCache();
        m_services.notices.setUserNotice(tr("预览缓存已清理"));
    });
    applications->addWidget(clearCache, 0, Qt::AlignLeft);
}

QCompleter *PrivacySettingsView::completer() const
{
    return m_ignoredBundleIdentifier->completer();
}

void PrivacySettingsView::addIgnoredApplication()
{
    // Spaces around a pasted id are dropped. Input of nothing but spaces counts as empty: no entry
    // is added and the field is left as it is.
    const QString identifier = m_ignoredBundleIdentifier->text().trimmed();
    if (identifier.isEmpty())
        return;
    // Kept as typed: the filter ignores letter case, the list shows what was entered.
    edit([&identifier](
             AppSettings &settings) { settings.ignoredBundleIdentifiers.insert(identifier); });
    // Cleared for the next entry. The new row does not come from here but from the settings
    // callback. An id already in the set changes nothing there, yet the field is emptied all the
    // same.
    m_ignoredBundleIdentifier->clear();
}

// Rebuilds the rows from the given set, unless they already show it.
void PrivacySettingsView::showIgnoredApplications(const QSet<QString> &identifiers)
{
    // A set has no dependable order, so it is sorted both for display and to make the comparison
    // below meaningful. The sort is case-sensitive: "Zoom" comes before "alacritty".
    QStringList sorted(identifiers.cbegin(), identifiers.cend());
    std::sort(sorted.begin(), sorted.end());
    // Keeping the rows when the ids are unchanged spares needless rebuilding and preserves text
    // the user has selected in one of them.
    if (sorted == m_shownIdentifiers)
        return;
    m_shownIdentifiers = sorted;

    // takeAt returns null once the layout is empty, which ends the loop. It hands over the item,
    // and deleting that does not delete the row's widget, so the two are disposed of separately.
    while (QLayoutItem *item = m_ignoredRows->takeAt(0)) {
        // A row may go because of a click on its own button, which is still emitting.
        item->widget()->hide();
        // Deletion waits for the event loop, so that the button is still there when its click
        // returns. Until then the row is hidden, or it would show beside the new ones.
        item->widget()->deleteLater();
        delete item;
    }
    for (const QString &identifier : std::as_const(sorted)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("ignored-application-row"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(identifier);
        name->setObjectName(QStringLiteral("ignored-application-identifier"));
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("ignored-application-remove"));
        remove->setIcon(symbolIcon(u"minus.circle"));
        remove->setAutoRaise(true);
        // The button has only an icon, so the id in its name tells a screen reader which row it
        // belongs to.
        remove->setAccessibleName(tr("移除 %1").arg(identifier));
        // The id is captured by value because the click comes long after this loop. The inner
        // lambda may refer to it, as long as edit runs it before returning.
        connect(remove, &QToolButton::clicked, this, [this, identifier] {
            edit([&identifier](AppSettings &settings) {
                settings.ignoredBundleIdentifiers.remove(identifier);
            });
        });
        layout->addWidget(name, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        m_ignoredRows->addWidget(row);
    }
}
