#pragma once

#include <QLoggingCategory>

// The Wayland backend's connections to the compositor. Never given clipboard content.
Q_DECLARE_LOGGING_CATEGORY(corvelWayland)
