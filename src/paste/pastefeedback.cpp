/*
 * Turns the outcome of a paste into what the user notices: handle logs it, plays the sound for a
 * success and returns the notice text. The sound and the notice are decided separately by
 * playsSound and userNotice, which only read the result.
 */
#include "paste/pastefeedback.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(corvelPaste, "corvel.paste", QtInfoMsg)

std::optional<QString> userNotice(const PasteResult &result)
{
    switch (result.kind()) {
    case PasteResult::Case::pasted:
        return std::nullopt;
    case PasteResult::Case::copied:
        return QCoreApplication::translate("PasteFeedback", "已复制到剪贴板");
    case PasteResult::Case::unavailable:
        return QCoreApplication::translate("PasteFeedback", "内容不可用，未更改剪贴板");
    case PasteResult::Case::copiedOnly:
        break;
    }
    // Only copiedOnly gets this far, and its factory always sets a reason, so the dereference is
    // valid.
    switch (*result.reason()) {
    case PasteFallbackReason::accessibilityPermissionMissing:
        return QCoreApplication::translate("PasteFeedback", "需要辅助功能权限；内容已复制到剪贴板");
    case PasteFallbackReason::targetUnavailable:
        return QCoreApplication::translate("PasteFeedback", "原应用已退出；内容已复制到剪贴板");
    case PasteFallbackReason::activationFailed:
        return QCoreApplication::translate("PasteFeedback", "无法恢复原应用；内容已复制到剪贴板");
    case PasteFallbackReason::keyEventFailed:
        return QCoreApplication::translate("PasteFeedback", "无法发送粘贴按键；内容已复制到剪贴板");
    }
    return std::nullopt;
}

bool playsSound(const PasteResult &result, bool soundEnabled)
{
    // A plain copy gets both sound and notice; a finished paste gets the sound alone.
    return soundEnabled
        && (result.kind() == PasteResult::Case::pasted
            || result.kind() == PasteResult::Case::copied);
}

PasteFeedback::PasteFeedback(std::function<void()> playSound)
    : m_playSound(std::move(playSound))
{ }

std::optional<QString> PasteFeedback::handle(const PasteResult &result, bool soundEnabled) const
{
    qCInfo(corvelPaste, "Paste result: %s", qUtf8Printable(result.toString()));
    // Calling an empty std::function would throw, so a feedback made without a sound stays silent.
    if (playsSound(result, soundEnabled) && m_playSound)
        m_playSound();
    return userNotice(result);
}
