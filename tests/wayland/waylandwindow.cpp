// A native Wayland window for the tests: a Qt window whose app_id is the desktop file
// name given. Prints "shown" once the compositor has shown it. With --field it is a
// text field that also prints "text: " and its whole text after every change, and
// "key: " and each key pressed with its modifiers ("Ctrl+Shift+V"), and "focus: in" or
// "focus: out" when the keyboard comes or goes; each of these lines is followed by
// "at: " and the monotonic clock in nanoseconds, for benchmarks. --fullscreen asks to
// cover the screen.
//
// waylandwindow APP_ID [--field] [--fullscreen]

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QRasterWindow>

#include <chrono>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void sayWhen(const QString &line)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s\nat: %lld\n", line.toUtf8().constData(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

class Window final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
        if (!m_shown) {
            m_shown = true;
            say(QStringLiteral("shown"));
        }
    }

private:
    bool m_shown = false;
};

class Field final : public QLineEdit
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        if (!m_shown) {
            m_shown = true;
            say(QStringLiteral("shown"));
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            break;
        default:
            sayWhen(QStringLiteral("key: ")
                + QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText));
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        sayWhen(QStringLiteral("focus: in"));
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        sayWhen(QStringLiteral("focus: out"));
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1)
        QGuiApplication::setDesktopFileName(arguments.at(1));
    const bool fullScreen = arguments.contains(QStringLiteral("--fullscreen"));
    std::unique_ptr<QWindow> window;
    std::unique_ptr<Field> field;
    if (arguments.contains(QStringLiteral("--field"))) {
        field = std::make_unique<Field>();
        QObject::connect(field.get(), &QLineEdit::textChanged,
            [](const QString &text) { sayWhen(QStringLiteral("text: ") + text); });
        field->resize(320, 40);
        fullScreen ? field->showFullScreen() : field->show();
    } else {
        window = std::make_unique<Window>();
        window->resize(320, 200);
        fullScreen ? window->showFullScreen() : window->show();
    }
    return application.exec();
}
