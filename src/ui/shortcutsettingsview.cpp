/*
 * Builds an empty widget that takes the model without keeping it.
 */
#include "ui/shortcutsettingsview.h"

ShortcutSettingsView::ShortcutSettingsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
}
