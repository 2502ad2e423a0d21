#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QUuid>

#include <optional>

class QGraphicsOpacityEffect;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;

// A tab of the pinboard bar: its title on a capsule that shows whether it is chosen.
class PinboardTab final : public QAbstractButton
{
    Q_OBJECT

public:
    PinboardTab(const QString &title, std::optional<QUuid> board, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<QUuid> &board() const { return m_board; }
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void menuRequested(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::optional<QUuid> m_board;
};

// The card row: a list laid out left to right that a vertical wheel scrolls sideways.
class CardRowView final : public QListView
{
    Q_OBJECT

public:
    explicit CardRowView(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// The short message over the bottom of the overlay, fading in and out.
class ToastLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ToastLabel(QWidget *parent = nullptr);

    // Shows message, or fades out when there is none.
    void setMessage(const std::optional<QString> &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
};

// Asks for a pinboard's name: the new-pinboard and the rename dialogs.
class PinboardNameDialog final : public QDialog
{
    Q_OBJECT

public:
    PinboardNameDialog(const QString &title, const QString &confirmText, const QString &name,
        QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *nameField() const { return m_name; }
    [[nodiscard]] QPushButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }

private:
    QLineEdit *m_name;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};
