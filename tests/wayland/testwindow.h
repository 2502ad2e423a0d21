#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace WaylandTest {

// A native window of the test's, read line by line as it reports.
class TestWindow final
{
public:
    // Empty when it is shown; else why not.
    [[nodiscard]] QString start(const QString &appId, const QStringList &options = {})
    {
        m_process.start(QStringLiteral(CORVEL_WAYLAND_WINDOW), QStringList {appId} + options);
        if (!QTest::qWaitFor(
                [this] { return read(), m_lines.contains(QStringLiteral("shown")); }, 10000))
            return QStringLiteral("the window %1 was never shown").arg(appId);
        return {};
    }

    ~TestWindow() { close(); }

    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // The field's text as it last reported it.
    [[nodiscard]] QString text()
    {
        read();
        QString text;
        for (const QString &line : std::as_const(m_lines)) {
            if (line.startsWith(u"text: "))
                text = line.mid(6);
        }
        return text;
    }

    // The keys it received, in order.
    [[nodiscard]] QStringList keys()
    {
        read();
        QStringList keys;
        for (const QString &line : std::as_const(m_lines)) {
            if (line.startsWith(u"key: "))
                keys.append(line.mid(5));
        }
        return keys;
    }

    // Whether it printed this line since it started.
    [[nodiscard]] bool said(const QString &line)
    {
        read();
        return m_lines.contains(line);
    }

private:
    void read()
    {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
    }

    QProcess m_process;
    QStringList m_lines;
};

} // namespace WaylandTest
