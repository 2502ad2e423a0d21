#include "platform/wayland/shmbuffers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace wayland {

namespace {

void released(void *data, wl_buffer *)
{
    static_cast<ShmBuffers::Buffer *>(data)->busy = false;
}

const wl_buffer_listener bufferListener {&released};

Error systemError(const char *what)
{
    return Error(Error::Kind::windowSystem,
        QStringLiteral("%1: %2").arg(
            QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

ShmBuffers::ShmBuffers(wl_shm *shm)
    : m_shm(shm)
{ }

ShmBuffers::~ShmBuffers()
{
    clear();
}

Result<ShmBuffers::Buffer *> ShmBuffers::take(QSize size)
{
    if (size != m_size) {
        clear();
        m_size = size;
    }
    for (auto &slot : m_buffers) {
        if (slot && !slot->busy)
            return slot.get();
    }
    for (auto &slot : m_buffers) {
        if (slot)
            continue;
        const int stride = size.width() * 4;
        const size_t bytes = size_t(stride) * size_t(size.height());
        const int fd = ::memfd_create("corvel-overlay", MFD_CLOEXEC);
        if (fd < 0)
            return std::unexpected(systemError("cannot make shared memory for the overlay"));
        if (::ftruncate(fd, off_t(bytes)) != 0) {
            const Error error = systemError("cannot size shared memory for the overlay");
            ::close(fd);
            return std::unexpected(error);
        }
        void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            const Error error = systemError("cannot map shared memory for the overlay");
            ::close(fd);
            return std::unexpected(error);
        }
        wl_shm_pool *pool = wl_shm_create_pool(m_shm, fd, int(bytes));
        auto buffer = std::make_unique<Buffer>();
        buffer->buffer = wl_shm_pool_create_buffer(
            pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        buffer->memory = static_cast<uchar *>(memory);
        buffer->bytes = bytes;
        // ARGB8888 is premultiplied, in the machine's byte order, as Qt's ARGB32.
        buffer->image = QImage(buffer->memory, size.width(), size.height(), stride,
            QImage::Format_ARGB32_Premultiplied);
        wl_buffer_add_listener(buffer->buffer, &bufferListener, buffer.get());
        slot = std::move(buffer);
        return slot.get();
    }
    return nullptr;
}

void ShmBuffers::free(Buffer &buffer)
{
    // The compositor has what it was last given: destroying the buffer only lets the
    // memory go once it is done.
    buffer.image = QImage();
    wl_buffer_destroy(buffer.buffer);
    ::munmap(buffer.memory, buffer.bytes);
}

void ShmBuffers::clear()
{
    for (auto &slot : m_buffers) {
        if (slot)
            free(*slot);
        slot.reset();
    }
    m_size = QSize();
}

} // namespace wayland
