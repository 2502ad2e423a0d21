#include "app/pastecontroller.h"

#include "app/applog.h"
#include "app/settingscontroller.h"
#include "app/usernotices.h"
#include "paste/pastefeedback.h"
#include "persistence/historyrepository.h"

#include <QPointer>
#include <QTimer>

PasteController::PasteController(
    Parts parts, const SettingsController &settings, UserNotices &notices, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_settings(settings)
    , m_notices(notices)
{ }

PasteController::~PasteController()
{
    // The coordinator refers to the platform's writer and accessibility client.
    m_coordinator.reset();
}

void PasteController::captureTarget()
{
    m_pasteTarget = m_parts.currentTarget ? std::shared_ptr(m_parts.currentTarget()) : nullptr;
}

PasteboardWriting *PasteController::writer()
{
    if (!m_platform.writer && m_parts.makePastePlatform)
        m_platform = m_parts.makePastePlatform();
    return m_platform.writer.get();
}

void PasteController::paste(const ClipboardItem &item, bool plainText)
{
    if (!m_coordinator) {
        (void)writer();
        m_coordinator = std::make_unique<PasteCoordinator>(*m_platform.writer,
            *m_platform.accessibility, m_parts.closeOverlay, m_parts.suppressWrite, m_parts.clock);
    }
    // The overlay keeps no fingerprints and only the start of long texts: what is
    // pasted is the item as stored. One deleted meanwhile is no longer available.
    std::optional<ClipboardItem> stored;
    if (m_parts.repository) {
        if (auto found = m_parts.repository->fetchItem(item.id))
            stored = std::move(*found);
        else
            qCWarning(corvelApp, "The chosen item could not be read: %s",
                qUtf8Printable(found.error().description()));
    }
    const AppSettings &settings = m_settings.settings();
    const bool wantsKey = settings.defaultPasteBehavior != DefaultPasteBehavior::copyOnly;
    const bool copyInsteadOfKey = wantsKey && !m_parts.canPostPasteKey;
    if (!stored) {
        report(PasteResult::unavailable(), copyInsteadOfKey);
        return;
    }
    // The target stays alive until it has answered, even when a new opening captured
    // another meanwhile; it goes from the event loop, not from within its answer.
    if (m_parts.terminalClasses)
        m_coordinator->setTerminalClasses(m_parts.terminalClasses());
    std::shared_ptr<ApplicationTargeting> target = m_pasteTarget;
    const QPointer<PasteController> controller(this);
    m_coordinator->paste(*stored, plainText || settings.defaultPlainText,
        !wantsKey || copyInsteadOfKey, target.get(),
        [controller, target, copyInsteadOfKey](const PasteResult &result) {
            QTimer::singleShot(0, [answered = target] {});
            if (controller)
                controller->report(result, copyInsteadOfKey);
        });
}

void PasteController::report(const PasteResult &result, bool copyInsteadOfKey)
{
    const PasteFeedback feedback(m_platform.playSound);
    std::optional<QString> notice = feedback.handle(result, m_settings.settings().soundEnabled);
    // This desktop does not let Corvel press the key: the user does.
    if (copyInsteadOfKey && result == PasteResult::copied())
        notice = tr("已复制到剪贴板；请按 Ctrl+V 粘贴");
    m_notices.setUserNotice(std::move(notice));
    Q_EMIT finished(result);
}
