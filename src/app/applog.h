#pragma once

#include <QLoggingCategory>

// Start-up, settings, shortcuts as the application applies them, maintenance.
Q_DECLARE_LOGGING_CATEGORY(corvelApp)
