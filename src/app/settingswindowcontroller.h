#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// The settings window: made on the first showing and kept, so that a later showing
// finds it where the user left it. Closing it only hides it.
class SettingsWindowController final : public QObject
{
    Q_OBJECT

public:
    using MakeView = std::function<std::unique_ptr<QWidget>()>;

    explicit SettingsWindowController(MakeView makeView, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    // Brings the window to the front, un-minimised and focused; false when there is
    // no page to show.
    bool show();
    // Absent until the first showing.
    [[nodiscard]] QWidget *window() const { return m_window; }

private:
    MakeView m_makeView;
    QPointer<QWidget> m_window;
};
