#pragma once

#include <QLoggingCategory>

// The X11 backend: the server, its extensions and clipboard owners that misbehave.
// Never given clipboard content.
Q_DECLARE_LOGGING_CATEGORY(corvelX11)
