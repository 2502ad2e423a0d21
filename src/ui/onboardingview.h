#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// What the welcome page tells about opening the history and pasting on this desktop.
struct OnboardingGuide
{
    // Whether pasting needs a permission the user grants; no Linux desktop asks for
    // one, and the page then says how to open the history instead.
    bool pastingNeedsPermission = true;
    // The key that opens the history, as the settings write it; empty without a
    // global hot key.
    QString hotKey;
    // How to open the history without a global hot key.
    QString hotKeyInstructions;
};

// The welcome page shown until the user acknowledges it: what Corvel reads and keeps,
// and what the paste permission is for, with one button that continues.
class OnboardingView final : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingView(
        std::function<void()> onContinue, OnboardingGuide guide = {}, QWidget *parent = nullptr);

    // What the desktop said after the page was made (whether it holds the hot key).
    void setGuide(const OnboardingGuide &guide);

private:
    std::function<void()> m_onContinue;
    QLabel *m_note = nullptr;
};
