#pragma once

#include <QLoggingCategory>

// Reading, filtering and recording captures. Never given clipboard content: a
// refused copy may be a password.
Q_DECLARE_LOGGING_CATEGORY(corvelCapture)
