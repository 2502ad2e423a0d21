#pragma once

#include <QString>

// $XDG_DATA_HOME/Corvel, where the history database and its images live; empty when
// the system names no data folder.
[[nodiscard]] QString defaultHistoryDirectory();
