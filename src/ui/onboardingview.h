#pragma once

#include <QWidget>

#include <functional>

// The welcome page shown until the user acknowledges it: what Corvel reads and keeps,
// and what the paste permission is for, with one button that continues.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingView(std::function<void()> onContinue, QWidget *parent = nullptr);

private:
    std::function<void()> m_onContinue;
};
