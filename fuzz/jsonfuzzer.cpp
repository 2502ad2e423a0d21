// Stored JSON (a file list of the history, the settings, the shortcuts) may be
// damaged or planted: reading it fails cleanly or yields values that write back.

#include "model/filereference.h"
#include "persistence/appsettings.h"
#include "shortcuts/shortcutpersistence.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto files = FileReference::decodeList(json)) {
        // What was read writes back to the same list.
        if (FileReference::decodeList(FileReference::encodeList(*files)) != *files)
            std::abort();
    }
    if (const auto settings = AppSettings::fromJson(json)) {
        if (AppSettings::fromJson(settings->toJson()) != *settings)
            std::abort();
    }
    QStringList unreadable;
    (void)AppSettings::fromJsonByField(json, unreadable);
    if (const auto shortcuts = ShortcutPersistence::decode(json))
        (void)ShortcutPersistence::encode(*shortcuts);
    return 0;
}
