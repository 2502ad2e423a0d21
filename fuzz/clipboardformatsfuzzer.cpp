// Whatever a clipboard owner delivers, in any of the formats we read, becomes a
// snapshot and at most one capture without a crash or a sanitizer report.

#include "capture/clipboardformats.h"
#include "capture/clipboardparser.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    QList<QByteArray> names;
    for (const ClipboardFormats::Wanted &wanted : ClipboardFormats::wantedTargets())
        names.append(wanted.alternatives);

    ClipboardContent content;
    for (const QByteArray &name : std::as_const(names)) {
        if (!provider.ConsumeBool())
            continue;
        content.offeredTargets.append(name);
        if (provider.ConsumeBool()) {
            const std::string bytes = provider.ConsumeRandomLengthString(1 << 16);
            content.formats.insert(name, QByteArray(bytes.data(), qsizetype(bytes.size())));
        } else {
            content.unreadTargets.insert(name);
        }
    }
    const PasteboardSnapshot snapshot = ClipboardFormats::snapshot(content);
    if (const auto parsed = ClipboardParser().parse(snapshot))
        (void)ClipboardParser::fingerprint(*parsed);
    return 0;
}
