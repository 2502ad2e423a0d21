#pragma once

#include "model/error.h"

#include <QImage>
#include <QSize>

#include <array>
#include <memory>

struct wl_buffer;
struct wl_shm;

namespace wayland {

// Pixels shared with the compositor: a few buffers of one size in shared memory, each
// painted as a QImage and handed over until the compositor releases it, so that the
// next frame is painted while the last one is still on screen.
class ShmBuffers final
{
public:
    explicit ShmBuffers(wl_shm *shm);
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers &) = delete;
    ShmBuffers &operator=(const ShmBuffers &) = delete;

    struct Buffer
    {
        wl_buffer *buffer = nullptr;
        QImage image;
        bool busy = false;
        uchar *memory = nullptr;
        size_t bytes = 0;
    };

    // A buffer of that size the compositor does not hold, made when needed; null when
    // the compositor holds them all. An error when shared memory cannot be had.
    [[nodiscard]] Result<Buffer *> take(QSize size);
    // Frees every buffer; those the compositor still holds go once it releases them.
    void clear();

private:
    static constexpr int count = 2;
    void free(Buffer &buffer);

    wl_shm *m_shm;
    QSize m_size;
    std::array<std::unique_ptr<Buffer>, count> m_buffers;
};

} // namespace wayland
