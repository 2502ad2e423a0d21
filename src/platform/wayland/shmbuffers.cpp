#include "platform/wayland/shmbuffers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace wayland {

namespace {

Error systemError(const char *what)
{
    return Error(Error::Kind::windowSystem,
        QStringLiteral("%1: %2").arg(
            QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
}

size_t bytesOf(QSize size)
{
    return size_t(size.width()) * 4 * size_t(size.height());
}

} // namespace

ShmBuffers::ShmBuffers(wl_shm *shm)
    : m_shm(shm)
{ }

ShmBuffers::~ShmBuffers()
{
    clear();
}

void ShmBuffers::released(void *data, wl_buffer *)
{
    auto *buffer = static_cast<Buffer *>(data);
    ShmBuffers *owner = buffer->owner;
    buffer->busy = false;
    owner->letGoOfUnfit();
    if (owner->m_released)
        owner->m_released();
}

void ShmBuffers::letGoOfUnfit()
{
    // A buffer the compositor held through a change of size goes as soon as it is
    // given back, not at the next frame that would find it.
    if (!m_size.isValid())
        return;
    for (auto &slot : m_buffers) {
        if (slot && !slot->busy && slot->image.size() != m_size && !holds(*slot, bytesOf(m_size))) {
            free(*slot);
            slot.reset();
        }
    }
}

Result<ShmBuffers::Buffer *> ShmBuffers::take(QSize size)
{
    m_size = size;
    // The one painted before at that size, when the compositor is done with it.
    for (const auto &slot : m_buffers) {
        if (slot && !slot->busy && slot->image.size() == size)
            return slot.get();
    }
    const size_t bytes = bytesOf(size);
    for (auto &slot : m_buffers) {
        if (!slot || slot->busy)
            continue;
        if (holds(*slot, bytes)) {
            shape(*slot, size);
            return slot.get();
        }
        free(*slot);
        slot.reset();
    }
    for (auto &slot : m_buffers) {
        if (slot)
            continue;
        auto made = make(bytes);
        if (!made)
            return std::unexpected(made.error());
        slot = std::move(*made);
        shape(*slot, size);
        return slot.get();
    }
    return nullptr;
}

bool ShmBuffers::holds(const Buffer &buffer, size_t bytes)
{
    return buffer.bytes >= bytes && buffer.bytes / 2 <= bytes;
}

Result<std::unique_ptr<ShmBuffers::Buffer>> ShmBuffers::make(size_t bytes)
{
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
    auto buffer = std::make_unique<Buffer>();
    buffer->owner = this;
    // The compositor maps the memory once; each size is a buffer made in it.
    buffer->pool = wl_shm_create_pool(m_shm, fd, int(bytes));
    ::close(fd);
    buffer->memory = static_cast<uchar *>(memory);
    buffer->bytes = bytes;
    return buffer;
}

void ShmBuffers::shape(Buffer &buffer, QSize size)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    const int stride = size.width() * 4;
    buffer.buffer = wl_shm_pool_create_buffer(
        buffer.pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
    static const wl_buffer_listener listener {&ShmBuffers::released};
    wl_buffer_add_listener(buffer.buffer, &listener, &buffer);
    // ARGB8888 is premultiplied, in the machine's byte order, as Qt's ARGB32.
    buffer.image = QImage(
        buffer.memory, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied);
}

void ShmBuffers::free(Buffer &buffer)
{
    // The compositor has what it was last given: destroying the buffer only lets the
    // memory go once it is done.
    buffer.image = QImage();
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    wl_shm_pool_destroy(buffer.pool);
    ::munmap(buffer.memory, buffer.bytes);
}

void ShmBuffers::clear()
{
    m_size = QSize();
    for (auto &slot : m_buffers) {
        if (slot)
            free(*slot);
        slot.reset();
    }
}

} // namespace wayland
