// A paste target for the end-to-end tests: a separate process with one text field.
// It reports on standard output, one line each:
//   window <id>              its top-level X11 window, once shown
//   text <percent-encoded>   the field's whole text, after every change
//   key <press|release> <n>  every key event with its X key code
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QUrl>

#include <cstdio>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class KeyReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the window's own delivery, not its propagation through the widgets.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            && watched->isWindowType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            report(QByteArray("key ") + (event->type() == QEvent::KeyPress ? "press " : "release ")
                + QByteArray::number(key->nativeScanCode()));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KeyReporter keys;
    application.installEventFilter(&keys);

    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Corvel paste target"));
    field.resize(400, 200);
    QObject::connect(&field, &QPlainTextEdit::textChanged,
        [&field] { report("text " + QUrl::toPercentEncoding(field.toPlainText())); });
    field.show();
    report("window " + QByteArray::number(field.winId()));
    return application.exec();
}
