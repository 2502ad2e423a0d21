// A page fetched for a link preview is outside input of any shape.

#include "stores/htmlmetadata.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const std::string contentType = provider.ConsumeRandomLengthString(64);
    const std::string body = provider.ConsumeRemainingBytesAsString();
    const QString html = HtmlMetadata::decode(QByteArray(body.data(), qsizetype(body.size())),
        QByteArray(contentType.data(), qsizetype(contentType.size())));
    (void)HtmlMetadata::title(html);
    (void)HtmlMetadata::decodeEntities(html);
    return 0;
}
