#pragma once

#include <QWidget>

#include <functional>

// The welcome page shown until the user acknowledges it: what Corvel reads and keeps,
// and what the paste permission is for, with one button that continues.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    // hotKeyInstructions: how to open the history where the desktop has no global hot
    // key for Corvel; none where it has.
    explicit OnboardingView(std::function<void()> onContinue,
        const QString &hotKeyInstructions = {}, QWidget *parent = nullptr);

private:
    std::function<void()> m_onContinue;
};
