#pragma once

#include <QWidget>

class HistoryStore;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// The overlay's search control: a content-type pop-up, a divider, a magnifier, the
// text field and a clear button, bound both ways to a history store's type and query.
class TypeFilteringSearchField final : public QWidget
{
    Q_OBJECT

public:
    explicit TypeFilteringSearchField(HistoryStore &history, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {300, 26}; }

    [[nodiscard]] QComboBox *typeSelector() const { return m_typeSelector; }
    [[nodiscard]] QLineEdit *searchField() const { return m_searchField; }
    [[nodiscard]] QToolButton *clearButton() const { return m_clearButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followStore();
    void synchroniseText(const QString &text);
    void clearSearch();

    HistoryStore &m_history;
    QComboBox *m_typeSelector;
    QFrame *m_divider;
    QLabel *m_searchIcon;
    QLineEdit *m_searchField;
    QToolButton *m_clearButton;
};
