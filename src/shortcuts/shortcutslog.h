#pragma once

#include <QLoggingCategory>

// Global hot keys: combinations the system refused and stored shortcuts left unused.
Q_DECLARE_LOGGING_CATEGORY(corvelShortcuts)
