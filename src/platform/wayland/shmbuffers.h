#pragma once

#include "model/error.h"

#include <QImage>
#include <QSize>

#include <array>
#include <functional>
#include <memory>

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;

namespace wayland {

// Pixels shared with the compositor: a few buffers in shared memory, each painted as a
// QImage and handed over until the compositor releases it, so that the next frame is
// painted while the last one is still on screen. A buffer keeps its memory when the
// frames change size (a menu opens over the strip, and closes), as long as the memory
// holds the new frame and is not more than twice what it needs; else it is let go as
// soon as the compositor gives it back.
class ShmBuffers final
{
public:
    explicit ShmBuffers(wl_shm *shm);
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers &) = delete;
    ShmBuffers &operator=(const ShmBuffers &) = delete;

    struct Buffer
    {
        ShmBuffers *owner = nullptr;
        wl_shm_pool *pool = nullptr;
        wl_buffer *buffer = nullptr;
        QImage image;
        bool busy = false;
        uchar *memory = nullptr;
        size_t bytes = 0;
    };

    // Called when the compositor gives a buffer back, from its event: a frame that found
    // every buffer held can be painted then.
    void setReleased(std::function<void()> released) { m_released = std::move(released); }

    // A buffer of that size the compositor does not hold, made or reshaped when needed;
    // null when the compositor holds them all. An error when shared memory cannot be had.
    [[nodiscard]] Result<Buffer *> take(QSize size);
    // Frees every buffer; those the compositor still holds go once it releases them.
    void clear();

private:
    static constexpr int count = 2;
    static void released(void *data, wl_buffer *buffer);
    [[nodiscard]] static bool holds(const Buffer &buffer, size_t bytes);
    void letGoOfUnfit();
    [[nodiscard]] Result<std::unique_ptr<Buffer>> make(size_t bytes);
    void shape(Buffer &buffer, QSize size);
    static void free(Buffer &buffer);

    wl_shm *m_shm;
    // The size of the frames asked for last.
    QSize m_size;
    std::array<std::unique_ptr<Buffer>, count> m_buffers;
    std::function<void()> m_released;
};

} // namespace wayland
