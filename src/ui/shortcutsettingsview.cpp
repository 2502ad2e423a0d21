/*
 * Lays out the rows table as boxes of labelled recorders and keeps their texts in step with the
 * shortcut mapping. A recorded combination goes to the controller and is not written to the button
 * here. When the manager then reports shortcutsChanged, showShortcuts rereads every text, so
 * changes made by recording, by the reset button or elsewhere take the same path. The optional
 * instructions label is refreshed on that path too.
 */
#include "ui/shortcutsettingsview.h"

#include "app/shortcutcontroller.h"
#include "shortcuts/shortcutmanager.h"
#include "ui/shortcutrecorderbutton.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One recorder row. The title is the untranslated source text, marked for extraction in the table
// and passed to tr only when the page is built; name becomes the recorder's object name.
struct Row
{
    int group;
    ShortcutAction action;
    const char *title;
    const char *name;
};

// Top to bottom; rows of the same group share a box.
constexpr Row rows[] = {
    {0, ShortcutAction::showHistory, QT_TRANSLATE_NOOP("ShortcutSettingsView", "启动 Corvel"),
        "shortcut-show-history"},
    {1, ShortcutAction::nextPinboard,
        QT_TRANSLATE_NOOP("ShortcutSettingsView", "显示下一个 Pinboard"), "shortcut-next-pinboard"},
    {1, ShortcutAction::previousPinboard,
        QT_TRANSLATE_NOOP("ShortcutSettingsView", "显示上一个 Pinboard"),
        "shortcut-previous-pinboard"},
    {2, ShortcutAction::quickPaste, QT_TRANSLATE_NOOP("ShortcutSettingsView", "快速粘贴"),
        "shortcut-quick-paste"},
    {2, ShortcutAction::plainTextMode, QT_TRANSLATE_NOOP("ShortcutSettingsView", "纯文本模式"),
        "shortcut-plain-text-mode"},
};

} // namespace

ShortcutSettingsView::ShortcutSettingsView(
    ShortcutController &shortcuts, HotKeyInstructions hotKeyInstructions, QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_hotKeyInstructions(std::move(hotKeyInstructions))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);

    // Both pointers are set in the first pass of the loop, since index 0 opens a box, so the rows
    // below can rely on them.
    QGroupBox *box = nullptr;
    QVBoxLayout *boxRows = nullptr;
    for (qsizetype index = 0; index < qsizetype(std::size(rows)); ++index) {
        const Row &row = rows[index];
        // Compares with the previous row only, so rows of one group must be adjacent in the table.
        // Groups 0, 1, 1, 2, 2 open boxes at indexes 0, 1 and 3; a group that came back later
        // would get a second box.
        if (index == 0 || rows[index - 1].group != row.group) {
            box = new QGroupBox(this);
            boxRows = new QVBoxLayout(box);
            boxRows->setSpacing(10);
            layout->addWidget(box);
        }
        auto *title = new QLabel(tr(row.title), box);
        auto *recorder = new ShortcutRecorderButton(shortcuts.manager(), box);
        recorder->setObjectName(QLatin1StringView(row.name));
        title->setBuddy(recorder);
        const ShortcutAction action = row.action;
        // The recorder calls this after it has stopped recording. Its text changes only if the
        // manager signals a new mapping.
        recorder->setOnRecorded([this, action](const Shortcut &shortcut) {
            m_shortcuts.updateShortcut(action, shortcut);
        });
        m_recorders.insert(action, recorder);

        auto *line = new QHBoxLayout;
        line->addWidget(title, 0, Qt::AlignVCenter);
        line->addStretch();
        line->addWidget(recorder, 0, Qt::AlignVCenter);
        boxRows->addLayout(line);
        // Right under the hot key it explains, outside the box of the recorders.
        if (row.action == ShortcutAction::showHistory && m_hotKeyInstructions
            && !m_hotKeyInstructions(showHistory()).isEmpty()) {
            // The label gets its text from showShortcuts at the end of the constructor. Whether it
            // exists is decided once, here: if the instructions are empty when the page is built,
            // m_instructions stays null and no label appears later.
            m_instructions = new QLabel(this);
            m_instructions->setObjectName(QStringLiteral("hot-key-instructions"));
            m_instructions->setWordWrap(true);
            // The binding is copied from here into the desktop's settings.
            m_instructions->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_instructions->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(m_instructions);
        }
    }

    auto *reset = new QPushButton(tr("将快捷方式重置为默认…"), this);
    reset->setObjectName(QStringLiteral("shortcut-reset"));
    // Keeps Return in a dialog from pressing this button and resetting the shortcuts.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] { m_shortcuts.resetShortcuts(); });
    layout->addWidget(reset, 0, Qt::AlignLeft);
    layout->addStretch();

    // A refused change leaves the mapping as it was and signals nothing; the
    // recorders already show what they showed before.
    connect(&shortcuts.manager(), &ShortcutManager::shortcutsChanged, this,
        &ShortcutSettingsView::showShortcuts);
    // The recorders have no text until this first call, which must follow the loop that fills
    // m_recorders.
    showShortcuts();
}

void ShortcutSettingsView::showShortcuts()
{
    // A recorder that is waiting for a combination may be updated as well: setCurrent stores the
    // text, but the prompt stays until recording stops.
    for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it)
        it.value()->setCurrent(m_shortcuts.shortcutDisplay(it.key()));
    if (m_instructions)
        m_instructions->setText(m_hotKeyInstructions(showHistory()));
}

// Falls back to the default shortcut when the mapping has no entry for the action, so the
// instructions are given a default combination rather than an empty one.
Shortcut ShortcutSettingsView::showHistory() const
{
    return m_shortcuts.manager().shortcuts().value(
        ShortcutAction::showHistory, defaultShortcuts().value(ShortcutAction::showHistory));
}
