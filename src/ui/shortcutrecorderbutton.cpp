#include "ui/shortcutrecorderbutton.h"

#include "shortcuts/keypositions.h"

#include <QFontDatabase>
#include <QKeyEvent>

namespace {

// Where the pressed key sits: the window system's keycode names the physical key
// whatever the layout. A press made without one (by another program, or on a
// platform that reports none) is placed by the key Qt names instead.
std::optional<quint32> recordableKeyPosition(const QKeyEvent &press)
{
    std::optional<quint32> position;
    if (press.nativeScanCode() != 0)
        position = KeyPositions::fromXKeycode(press.nativeScanCode());
    else if (press.key() == Qt::Key_Left)
        position = leftArrowKeyCode;
    else if (press.key() == Qt::Key_Right)
        position = rightArrowKeyCode;
    else if (press.key() > ' ' && press.key() < 0x7f)
        position = keyCodeForCharacter(QChar(press.key()).toLower());
    if (position && isRecordableKey(*position))
        return position;
    return std::nullopt;
}

ShortcutModifiers heldModifiers(Qt::KeyboardModifiers held)
{
    using M = ShortcutModifiers;
    M modifiers;
    if (held.testFlag(Qt::ControlModifier))
        modifiers.insert(M::command);
    if (held.testFlag(Qt::AltModifier))
        modifiers.insert(M::option);
    if (held.testFlag(Qt::MetaModifier))
        modifiers.insert(M::control);
    if (held.testFlag(Qt::ShiftModifier))
        modifiers.insert(M::shift);
    return modifiers;
}

} // namespace

ShortcutRecorderButton::ShortcutRecorderButton(ShortcutManager &hotKeys, QWidget *parent)
    : QPushButton(parent)
    , m_hotKeys(&hotKeys)
{
    // Return in a dialog must not press the recorder.
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font().pointSizeF() > 0)
        monospaced.setPointSizeF(font().pointSizeF());
    else
        monospaced.setPixelSize(font().pixelSize());
    setFont(monospaced);
    // Wide enough for the recording prompt, so that starting to record does not
    // move the row.
    setMinimumWidth(
        fontMetrics().horizontalAdvance(tr("请按快捷键…")) + 4 * fontMetrics().height());
    connect(this, &QPushButton::clicked, this, &ShortcutRecorderButton::startRecording);
    showState();
}

ShortcutRecorderButton::~ShortcutRecorderButton() = default;

void ShortcutRecorderButton::setCurrent(const QString &current)
{
    if (current == m_current)
        return;
    m_current = current;
    showState();
}

void ShortcutRecorderButton::setOnRecorded(OnRecorded onRecorded)
{
    m_onRecorded = std::move(onRecorded);
}

void ShortcutRecorderButton::startRecording()
{
    setFocus(Qt::OtherFocusReason);
    if (m_recording)
        return;
    m_recording = true;
    if (m_hotKeys)
        m_suspension.emplace(m_hotKeys->suspendHotKeys());
    showState();
}

void ShortcutRecorderButton::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_suspension.reset();
    showState();
}

bool ShortcutRecorderButton::event(QEvent *event)
{
    if (m_recording) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted, the combination comes here as a press instead of working a
            // shortcut of the window (Ctrl+W, Escape closing a dialog).
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Taken before the button's own handling, which would move the focus on
            // Tab and click on Space; nothing reaches the parents.
            record(*static_cast<QKeyEvent *>(event));
            event->accept();
            return true;
        case QEvent::KeyRelease:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void ShortcutRecorderButton::hideEvent(QHideEvent *event)
{
    // Losing the focus keeps the recording, but once the page is out of sight it
    // could never end, and the hot key would stay released.
    stopRecording();
    QPushButton::hideEvent(event);
}

void ShortcutRecorderButton::record(const QKeyEvent &press)
{
    if (press.key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    const std::optional<quint32> position = recordableKeyPosition(press);
    if (!position)
        return;
    const ShortcutModifiers modifiers = heldModifiers(press.modifiers());
    // A key alone is no shortcut. The arrows are the exception: they count as
    // function keys, which carry a flag of their own. Lock keys are states rather
    // than held keys and do not count: the hot key ignores them, so a letter
    // recorded with Caps Lock on would take that letter from every program.
    const bool arrow = *position == leftArrowKeyCode || *position == rightArrowKeyCode;
    if (modifiers.isEmpty() && !arrow)
        return;
    stopRecording();
    // A copy: the callback may replace the page and this button with it.
    const OnRecorded onRecorded = m_onRecorded;
    if (onRecorded)
        onRecorded(Shortcut {*position, modifiers});
}

void ShortcutRecorderButton::showState()
{
    if (m_recording) {
        setText(tr("请按快捷键…"));
        setAccessibleName(tr("正在录制快捷键"));
    } else {
        setText(m_current);
        setAccessibleName(tr("当前快捷键 %1").arg(m_current));
    }
}
