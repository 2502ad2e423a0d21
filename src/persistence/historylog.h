#pragma once

#include <QLoggingCategory>

// The history database and its image files. Never given clipboard content.
Q_DECLARE_LOGGING_CATEGORY(corvelHistory)
