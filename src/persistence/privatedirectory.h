#pragma once

#include "model/error.h"

#include <QString>

// Creates a directory and any missing parents readable by the user alone (0700).
// Directories that already exist are left as they are.
[[nodiscard]] Result<void> makePrivateDirectory(const QString &path);

// Same, and also narrows an existing directory to 0700: for folders that are ours.
[[nodiscard]] Result<void> makeOwnPrivateDirectory(const QString &path);
