#include "platform/wayland/shmbuffers.h"

#include "platform/wayland/waylanddisplay.h"
#include "testregistry.h"
#include "waylandsupport.h"

#include <wayland-client.h>

using namespace WaylandTest;
using wayland::ShmBuffers;

// The strip's shared-memory frames against the real compositor: which buffer a frame
// is painted into, and when.
class ShmBuffersTest : public QObject
{
    Q_OBJECT

    Session m_session;
    std::unique_ptr<wayland::Display> m_display;
    wl_compositor *m_compositor = nullptr;
    wl_shm *m_shm = nullptr;

    // Hands a painted buffer to the compositor, as the strip does with a frame.
    void show(wl_surface *surface, ShmBuffers::Buffer *buffer)
    {
        wl_surface_attach(surface, buffer->buffer, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, buffer->image.width(), buffer->image.height());
        wl_surface_commit(surface);
        buffer->busy = true;
        QVERIFY(wl_display_roundtrip(m_display->display()) >= 0);
    }

    // The pool's shared memory this process has mapped, counted in its memory map.
    static int mappedBuffers()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return -1;
        return int(maps.readAll().count("corvel-overlay"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_session.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        auto display = wayland::Display::open();
        QVERIFY2(display, qPrintable(display ? QString() : display.error().detail()));
        m_display = std::move(*display);
        m_compositor = static_cast<wl_compositor *>(m_display->bind(&wl_compositor_interface, 4));
        m_shm = static_cast<wl_shm *>(m_display->bind(&wl_shm_interface, 1));
        QVERIFY(m_compositor && m_shm);
    }

    void cleanupTestCase()
    {
        if (m_shm)
            wl_shm_destroy(m_shm);
        if (m_compositor)
            wl_compositor_destroy(m_compositor);
        m_display.reset();
    }

    // A frame that finds both buffers with the compositor is painted once one comes
    // back: the pool says so, and hands that one out.
    void aBufferGivenBackIsTold()
    {
        wl_surface *surface = wl_compositor_create_surface(m_compositor);
        const QSize size(640, 200);
        int released = 0;
        {
            ShmBuffers buffers(m_shm);
            buffers.setReleased([&released] { ++released; });
            ShmBuffers::Buffer *first = buffers.take(size).value_or(nullptr);
            QVERIFY(first);
            show(surface, first);
            ShmBuffers::Buffer *second = buffers.take(size).value_or(nullptr);
            QVERIFY(second && second != first);
            // The compositor lets the first go as it takes the second.
            show(surface, second);
            QTRY_VERIFY_WITH_TIMEOUT(
                (static_cast<void>(wl_display_roundtrip(m_display->display())), released > 0),
                5000);
            QCOMPARE(buffers.take(size).value_or(nullptr), first);
            first->busy = true;
            QCOMPARE(buffers.take(size).value_or(nullptr), nullptr);
        }
        wl_surface_destroy(surface);
        QVERIFY(wl_display_roundtrip(m_display->display()) >= 0);
    }

    // The whole output's frame for a window above the strip, then the strip again: the
    // large one is let go once the compositor gives it back.
    void aBufferTooLargeGoesWhenGivenBack()
    {
        wl_surface *surface = wl_compositor_create_surface(m_compositor);
        {
            ShmBuffers buffers(m_shm);
            ShmBuffers::Buffer *large = buffers.take(QSize(1280, 800)).value_or(nullptr);
            QVERIFY(large);
            show(surface, large);
            ShmBuffers::Buffer *strip = buffers.take(QSize(1280, 332)).value_or(nullptr);
            QVERIFY(strip && strip != large);
            QCOMPARE(mappedBuffers(), 2);
            show(surface, strip);
            QTRY_COMPARE_WITH_TIMEOUT(
                (static_cast<void>(wl_display_roundtrip(m_display->display())), mappedBuffers()), 1,
                5000);
        }
        QCOMPARE(mappedBuffers(), 0);
        wl_surface_destroy(surface);
        QVERIFY(wl_display_roundtrip(m_display->display()) >= 0);
    }

    void aBufferKeepsItsMemoryForAnotherSize_data()
    {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("next");
        QTest::addColumn<bool>("kept");
        QTest::addRow("the same size") << QSize(1280, 332) << QSize(1280, 332) << true;
        QTest::addRow("the strip after a taller frame for a menu")
            << QSize(1280, 500) << QSize(1280, 332) << true;
        QTest::addRow("a taller frame than the memory holds")
            << QSize(1280, 332) << QSize(1280, 500) << false;
        QTest::addRow("a frame of less than half the memory")
            << QSize(1280, 800) << QSize(1280, 332) << false;
    }

    // Memory kept holds the last frame's pixels; new memory is blank.
    void aBufferKeepsItsMemoryForAnotherSize()
    {
        QFETCH(QSize, first);
        QFETCH(QSize, next);
        QFETCH(bool, kept);
        ShmBuffers buffers(m_shm);
        ShmBuffers::Buffer *painted = buffers.take(first).value_or(nullptr);
        QVERIFY(painted);
        painted->image.fill(Qt::red);
        ShmBuffers::Buffer *taken = buffers.take(next).value_or(nullptr);
        QVERIFY(taken);
        QCOMPARE(taken->image.size(), next);
        QCOMPARE(taken->image.pixel(0, 0) == QColor(Qt::red).rgba(), kept);
        // The whole of the new frame can be painted.
        taken->image.fill(Qt::blue);
        QCOMPARE(taken->image.pixel(next.width() - 1, next.height() - 1), QColor(Qt::blue).rgba());
    }
};

CORVEL_TEST(ShmBuffersTest);
#include "shmbufferstest.moc"
