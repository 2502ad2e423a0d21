/*
 * Pairs a sidebar of sections with a single page that is built on demand. Each change of the
 * sidebar's selection runs showPage, which replaces the page and its title unless that section is
 * already on show. The selection lives in the list widget alone; m_page and m_shown record what
 * was last built and are set together. A section's enum value doubles as its row number, so the
 * enum and allSections must keep the same order.
 */
#include "ui/settingsview.h"

#include "platform/freedesktop/symbolicons.h"
#include "ui/generalsettingsview.h"
#include "ui/privacysettingsview.h"
#include "ui/shortcutsettingsview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Row n must hold the section whose value is n, because setSelection turns the value straight into
// a row: shortcuts is 2 and sits in the third row.
constexpr SettingsSection allSections[]
    = {SettingsSection::general, SettingsSection::privacy, SettingsSection::shortcuts};

// Returns an empty name for a value outside the enum. With no default case, compilers that check
// switches can point out a section added without a symbol.
QStringView symbol(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return u"gearshape";
    case SettingsSection::privacy:
        return u"hand.raised";
    case SettingsSection::shortcuts:
        return u"keyboard";
    }
    return {};
}

// The symbol in the colour of the row's text, chosen or not, as sidebars draw them.
QIcon sidebarIcon(SettingsSection section, const QPalette &palette)
{
    // This icon carries the ordinary text colour. The loop adds a highlighted variant for the
    // Selected mode in several sizes, so that QIcon has a pixmap near the size the list asks for.
    QIcon icon = tintedSymbolIcon(symbol(section), palette.color(QPalette::Text));
    for (const int side : {16, 18, 24, 32, 36})
        icon.addPixmap(symbolPixmap(symbol(section), QSize(side, side),
                           palette.color(QPalette::HighlightedText)),
            QIcon::Selected);
    return icon;
}

} // namespace

// A free function has no tr of its own, so it borrows SettingsView's; the translations of these
// titles belong to that context.
QString settingsSectionTitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return SettingsView::tr("通用");
    case SettingsSection::privacy:
        return SettingsView::tr("隐私");
    case SettingsSection::shortcuts:
        return SettingsView::tr("键盘快捷键");
    }
    return {};
}

SettingsView::SettingsView(SettingsServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_sidebar(new QListWidget(this))
    , m_title(new QLabel(this))
    , m_detail(new QVBoxLayout)
{
    setObjectName(QStringLiteral("settings"));
    setFixedSize(900, 500);

    m_sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSpacing(2);
    // The sidebar sits on the window's ground; the pages' groups stand out from it.
    m_sidebar->viewport()->setBackgroundRole(QPalette::Window);
    for (const SettingsSection section : allSections) {
        auto *item = new QListWidgetItem(
            sidebarIcon(section, m_sidebar->palette()), settingsSectionTitle(section), m_sidebar);
        // The section travels with the item, and selection() reads it back from here rather than
        // from the translated title.
        item->setData(Qt::UserRole, int(section));
        item->setSizeHint(QSize(0, m_sidebar->fontMetrics().height() + 14));
    }
    auto *sidebarColumn = new QVBoxLayout;
    // The 8 on either side comes off the list's own width further down: 190 - 8 - 8 leaves 174.
    sidebarColumn->setContentsMargins(8, 12, 8, 12);
    sidebarColumn->addWidget(m_sidebar);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);

    m_title->setObjectName(QStringLiteral("settings-title"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_detail->setContentsMargins(16, 16, 16, 16);
    m_detail->setSpacing(14);
    m_detail->addWidget(m_title);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The column with its margins is the sidebar's 190.
    m_sidebar->setFixedWidth(
        190 - sidebarColumn->contentsMargins().left() - sidebarColumn->contentsMargins().right());
    layout->addLayout(sidebarColumn);
    layout->addWidget(divider);
    layout->addLayout(m_detail, 1);

    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &SettingsView::showPage);
    m_sidebar->setCurrentRow(0);
    // Choosing row 0 has normally built the page through the connection above, and this call then
    // returns early. It ensures that a page exists before the constructor ends.
    showPage();
    m_sidebar->setFocus();

}

// Asks for the selected items, not the current row: clearing the selection leaves the list's
// current item in place, which would still name a section.
std::optional<SettingsSection> SettingsView::selection() const
{
    const QList<QListWidgetItem *> selected = m_sidebar->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return SettingsSection(selected.first()->data(Qt::UserRole).toInt());
}

void SettingsView::setSelection(std::optional<SettingsSection> section)
{
    if (!section) {
        m_sidebar->clearSelection();
        return;
    }
    // The change of selection brings showPage along, so the page is not touched here. Choosing the
    // row that is already selected changes nothing.
    m_sidebar->setCurrentRow(int(*section));
}

void SettingsView::showPage()
{
    const SettingsSection section = selection().value_or(SettingsSection::general);
    // Keeps the page and whatever is typed in it when the section stays the same, for example when
    // the selection is cleared while the general page is on show.
    if (m_page && m_shown == section)
        return;
    m_title->setText(settingsSectionTitle(section));
    // A page starts afresh each time its section is chosen.
    if (m_page) {
        // Deletion waits for the event loop, so code of the old page still on the call stack can
        // finish. Until then the page must be out of the layout and hidden, or it would share the
        // space with its successor.
        m_detail->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    switch (section) {
    case SettingsSection::general:
        m_page = new GeneralSettingsView(m_services.settings, m_services.clearHistory, this);
        break;
    case SettingsSection::privacy:
        // The braces fill PrivacySettingsView::Services by position, so this order must match the
        // order of its members.
        m_page = new PrivacySettingsView(m_services.settings,
            {m_services.notices, m_services.linkPreviews, m_services.applicationIdSuggestions,
                m_services.capabilities.hidesFromScreenCapture.available},
            this);
        break;
    case SettingsSection::shortcuts:
        m_page
            = new ShortcutSettingsView(m_services.shortcuts, m_services.hotKeyInstructions, this);
        break;
    }
    m_detail->addWidget(m_page, 1);
    // At once, not from the event loop: a Tab pressed right after choosing finds it.
    m_page->show();
    m_shown = section;
}
