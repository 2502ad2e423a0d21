#pragma once

#include "model/error.h"
#include "persistence/settingspersistence.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The welcome window, shown at start-up until the user presses its button. Closing
// it any other way does not count: it comes back at the next start.
class OnboardingWindowController final : public QObject
{
    Q_OBJECT

public:
    // Makes the page, given what its button does.
    using MakeView = std::function<std::unique_ptr<QWidget>(std::function<void()> onContinue)>;

    OnboardingWindowController(
        OnboardingStateStore stateStore, MakeView makeView, QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Shows the window when the welcome was not acknowledged; true when it did.
    bool showIfNeeded();
    // Present while the window is open.
    [[nodiscard]] QWidget *window() const { return m_window; }

Q_SIGNALS:
    // The acknowledgement could not be stored; the window closes all the same.
    void acknowledgementFailed(const Error &error);

private:
    void acknowledge();

    OnboardingStateStore m_stateStore;
    MakeView m_makeView;
    QPointer<QWidget> m_window;
};
