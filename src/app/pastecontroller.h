#pragma once

#include "paste/accessibilitycontrolling.h"
#include "paste/applicationtargeting.h"
#include "paste/pasteboardwriting.h"
#include "paste/pastecoordinator.h"

#include <QObject>

#include <functional>
#include <memory>

class HistoryRepository;
class SettingsController;
class UserNotices;

// The platform parts of pasting, made on the first paste of the run.
struct PastePlatform
{
    std::unique_ptr<PasteboardWriting> writer;
    std::unique_ptr<AccessibilityControlling> accessibility;
    std::function<void()> playSound;
};

// Pasting what the overlay chose: the target captured as the overlay opened, the one
// coordinator of the run, and the log line, sound and notice of every result.
class PasteController final : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        std::function<PastePlatform()> makePastePlatform;
        // The application in front right now, or nothing.
        std::function<std::unique_ptr<ApplicationTargeting>()> currentTarget;
        PasteCoordinator::Clock clock = &QDateTime::currentDateTimeUtc;
        // Where the key cannot be posted, a chosen card is copied and the notice says
        // how to paste it.
        bool canPostPasteKey = true;
        // Serves the items as stored; null without a history. Not owned.
        HistoryRepository *repository = nullptr;
        std::function<void()> closeOverlay;
        // The classes the user names as terminals, read at each paste.
        std::function<QStringList()> terminalClasses;
        PasteCoordinator::SuppressWrite suppressWrite;
    };

    // The settings and notices must outlive the controller.
    PasteController(Parts parts, const SettingsController &settings, UserNotices &notices,
        QObject *parent = nullptr);
    ~PasteController() override;

    // Remembers the application in front as the one to paste into; called as the
    // overlay opens, when the overlay itself is not yet in front.
    void captureTarget();
    [[nodiscard]] ApplicationTargeting *pasteTarget() const { return m_pasteTarget.get(); }

    // The writer every paste goes through, made with the rest of the paste platform on
    // first use; others that put content on the clipboard share it.
    [[nodiscard]] PasteboardWriting *writer();

    // Pastes an item chosen in the overlay, as the history holds it, into the captured
    // application. The result is reported once the target has answered; the event
    // loop runs meanwhile.
    void paste(const ClipboardItem &item, bool plainText);

Q_SIGNALS:
    // After the log line, the sound and the notice.
    void finished(const PasteResult &result);

private:
    void report(const PasteResult &result, bool copyInsteadOfKey);

    Parts m_parts;
    const SettingsController &m_settings;
    UserNotices &m_notices;
    std::shared_ptr<ApplicationTargeting> m_pasteTarget;
    PastePlatform m_platform;
    std::unique_ptr<PasteCoordinator> m_coordinator;
};
