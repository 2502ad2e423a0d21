/*
 * Builds the page of general settings and asks before the history is deleted. Each control is tied
 * to the settings both ways: a function given to follow() puts the settings' value into the
 * control, and the control's signal hands a change to edit(). The functions that fill the radio
 * buttons and the retention list block those signals meanwhile, so that showing a value is not
 * taken for a choice by the user. Deleting goes through confirmClearHistory(), which calls the
 * function given to the constructor only after the user agrees.
 */
#include "ui/generalsettingsview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString retentionLabel(HistoryRetention retention)
{
    switch (retention) {
    case HistoryRetention::oneDay:
        return GeneralSettingsView::tr("1 天");
    case HistoryRetention::sevenDays:
        return GeneralSettingsView::tr("1 周");
    case HistoryRetention::oneMonth:
        return GeneralSettingsView::tr("1 个月");
    case HistoryRetention::oneYear:
        return GeneralSettingsView::tr("1 年");
    case HistoryRetention::forever:
        return GeneralSettingsView::tr("永久");
    }
    // Reached only by a value outside those listed, which gets an empty label.
    return {};
}

} // namespace

GeneralSettingsView::GeneralSettingsView(
    SettingsController &settings, std::function<void()> clearHistory, QWidget *parent)
    : SettingsPage(settings, parent)
    , m_clearHistory(std::move(clearHistory))
{
    QVBoxLayout *startUp = addSection();
    addSwitch(
        startUp, tr("登录时打开"), &AppSettings::launchAtLogin, QStringLiteral("launch-at-login"));
    addSwitch(startUp, tr("音效"), &AppSettings::soundEnabled, QStringLiteral("sound-enabled"));

    QVBoxLayout *pasting = addSection(tr("粘贴项目"));
    auto *behaviors = new QWidget;
    auto *behaviorLayout = new QVBoxLayout(behaviors);
    behaviorLayout->setContentsMargins(0, 0, 0, 0);
    auto *group = new QButtonGroup(this);
    const std::pair<DefaultPasteBehavior, QString> options[] = {
        {DefaultPasteBehavior::automatic, tr("自动粘贴到当前应用")},
        {DefaultPasteBehavior::copyOnly, tr("只复制到剪贴板")},
    };
    for (const auto &[behavior, text] : options) {
        auto *button = new QRadioButton(text);
        button->setObjectName(QStringLiteral("default-paste-") + rawValue(behavior));
        // The enum's value is the button's id, so both directions are a plain cast: button() finds
        // the one to check, and idToggled gives back the behaviour.
        group->addButton(button, int(behavior));
        behaviorLayout->addWidget(button);
    }
    addLabelledRow(pasting, tr("默认行为"), behaviors);
    follow([group](const AppSettings &settings) {
        // Blocks the group's signals, not the buttons' own, so the previous button is still
        // unchecked while idToggled stays silent and edit() is not called.
        const QSignalBlocker quiet(group);
        group->button(int(settings.defaultPasteBehavior))->setChecked(true);
    });
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change toggles two buttons, the old one off and the new one on; only the second
        // carries the choice.
        if (checked)
            edit([id](AppSettings &settings) {
                settings.defaultPasteBehavior = DefaultPasteBehavior(id);
            });
    });
    addSwitch(pasting, tr("始终以纯文本粘贴"), &AppSettings::defaultPlainText,
        QStringLiteral("default-plain-text"));

    QVBoxLayout *keeping = addSection(tr("保留历史"));
    auto *retention = new QComboBox;
    retention->setObjectName(QStringLiteral("retention"));
    // The value travels with its entry as item data, so reading and finding it do not depend on
    // the order of the list.
    for (const HistoryRetention option : allHistoryRetentions)
        retention->addItem(retentionLabel(option), int(option));
    addLabelledRow(keeping, tr("保留期限"), retention);
    follow([retention](const AppSettings &settings) {
        const QSignalBlocker quiet(retention);
        retention->setCurrentIndex(retention->findData(int(settings.retention)));
    });
    connect(retention, &QComboBox::currentIndexChanged, this, [this, retention](int index) {
        const auto chosen = HistoryRetention(retention->itemData(index).toInt());
        edit([chosen](AppSettings &settings) { settings.retention = chosen; });
    });

    auto *clear = new QPushButton(tr("删除历史…"));
    clear->setObjectName(QStringLiteral("clear-history"));
    // Return elsewhere on the page must never reach it.
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &GeneralSettingsView::confirmClearHistory);
    keeping->addWidget(clear, 0, Qt::AlignLeft);
}

void GeneralSettingsView::confirmClearHistory()
{
    // While an alert is still recorded, a further click opens no second one.
    if (m_confirmClearHistory)
        return;
    const QString title = tr("删除全部剪贴板历史？");
    auto *alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("clear-history-alert"));
    QPushButton *cancel = alert->addButton(tr("取消"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(tr("删除"), QMessageBox::DestructiveRole);
    // Return or Escape at once deletes nothing.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the answer arrives here. Only the delete button leads to the
    // call, and an empty function is passed over.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *clicked) {
        if (clicked == remove && m_clearHistory)
            m_clearHistory();
    });
    m_confirmClearHistory = alert;
    alert->open();
}
