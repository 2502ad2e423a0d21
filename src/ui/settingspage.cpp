/*
 * Builds the scrolling form and binds its controls to the settings in both directions. A user's
 * toggle goes through edit, which hands the controller a changed copy of the settings. The
 * controller's settingsChanged signal then runs the callbacks registered with follow, and these
 * bring the controls up to date. The controller thus holds the only state; the controls just
 * mirror it.
 */
#include "ui/settingspage.h"

#include "app/settingscontroller.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

SettingsPage::SettingsPage(SettingsController &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto *content = new QWidget;
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(18);
    // This stretch must stay the last item: it takes the spare height, so that a short form keeps
    // to the top instead of spreading out.
    m_sections->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings-page-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The controls take the focus, not the area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // The page's ground is the window's, as the title over it.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

QVBoxLayout *SettingsPage::addSection(const QString &header)
{
    auto *section = new QVBoxLayout;
    section->setSpacing(6);
    if (!header.isEmpty()) {
        auto *title = new QLabel(header);
        title->setObjectName(QStringLiteral("settings-section-header"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(4, 0, 0, 0);
        section->addWidget(title);
    }
    // A group on the ground colour of text fields, as forms group their rows.
    auto *group = new QFrame;
    group->setFrameShape(QFrame::StyledPanel);
    group->setBackgroundRole(QPalette::Base);
    group->setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(group);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(10);
    section->addWidget(group);
    // Inserts before the closing stretch. With only the stretch there, count() is 1 and the first
    // section goes in at 0; the second then goes in at 1, below it.
    m_sections->insertLayout(m_sections->count() - 1, section);
    return rows;
}

QCheckBox *SettingsPage::addSwitch(
    QVBoxLayout *section, const QString &text, bool AppSettings::*field, const QString &objectName)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    section->addWidget(box);
    // The callback keeps a bare pointer to the box and runs for as long as the page exists, so the
    // box must not be deleted before the page.
    follow([box, field](const AppSettings &settings) {
        // Without the blocker, setChecked would emit toggled, and a change that has just come from
        // the controller would be sent back to it as a new edit.
        const QSignalBlocker quiet(box);
        box->setChecked(settings.*field);
    });
    connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
        edit([&](AppSettings &settings) { settings.*field = checked; });
    });
    return box;
}

void SettingsPage::addLabelledRow(QVBoxLayout *section, const QString &label, QWidget *control)
{
    auto *name = new QLabel(label);
    name->setBuddy(control);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(name, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(control, 0, Qt::AlignTop);
    section->addLayout(row);
}

void SettingsPage::edit(const std::function<void(AppSettings &)> &change)
{
    // Starts from the settings in force, so the fields that change leaves alone go back with their
    // present values.
    AppSettings changed = m_settings.settings();
    change(changed);
    m_settings.setSettings(changed);
}

void SettingsPage::follow(std::function<void(const AppSettings &)> show)
{
    // The signal reports later changes only, so the control gets its first value here. This call
    // has to come before the connection, which moves show away.
    show(m_settings.settings());
    connect(&m_settings, &SettingsController::settingsChanged, this,
        [this, show = std::move(show)] { show(m_settings.settings()); });
}
