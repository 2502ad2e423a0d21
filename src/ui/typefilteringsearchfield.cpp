/*
 * Draws a rounded field that holds a type selector, a search text and a clear button, all tied to
 * the history store. User input goes into the store through setSelectedType and setQuery, and the
 * store's signals come back through followStore, which copies its state into the controls. Both
 * directions stay quiet when nothing differs, so a change does not circle between field and store.
 * The children have no frames or layout: paintEvent draws the shared outline and resizeEvent
 * places them.
 */
#include "ui/typefilteringsearchfield.h"

#include "platform/freedesktop/symbolicons.h"
#include "stores/historystore.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

TypeFilteringSearchField::TypeFilteringSearchField(HistoryStore &history, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_typeSelector(new QComboBox(this))
    , m_divider(new QFrame(this))
    , m_searchIcon(new QLabel(this))
    , m_searchField(new QLineEdit(this))
    , m_clearButton(new QToolButton(this))
{
    setFixedSize(300, 26);
    setAttribute(Qt::WA_StyledBackground, false);

    // Chosen by the case each item carries: the titles are translated.
    for (const HistoryContentType type : allHistoryContentTypes)
        m_typeSelector->addItem(menuTitle(type), int(type));
    m_typeSelector->setObjectName(QStringLiteral("history-type-filter"));
    m_typeSelector->setAccessibleName(tr("筛选内容类型"));
    m_typeSelector->setToolTip(tr("按类型筛选"));
    m_typeSelector->setFrame(false);
    m_typeSelector->setFocusPolicy(Qt::ClickFocus);
    QFont small = m_typeSelector->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_typeSelector->setFont(small);

    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);

    m_searchIcon->setObjectName(QStringLiteral("history-search-icon"));
    m_searchIcon->setPixmap(symbolPixmap(u"magnifyingglass", QSize(14, 14),
        palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    // Fits the pixmap to the 14 by 14 label, however many device pixels it was rendered with.
    m_searchIcon->setScaledContents(true);

    m_searchField->setPlaceholderText(tr("搜索"));
    m_searchField->setAccessibleName(tr("搜索"));
    m_searchField->setFrame(false);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));

    m_clearButton->setObjectName(QStringLiteral("history-search-clear"));
    // A filled circle with a cut-out cross: tinting would fill the cross as well.
    m_clearButton->setIcon(symbolIcon(u"xmark.circle.fill"));
    m_clearButton->setIconSize(QSize(14, 14));
    m_clearButton->setAutoRaise(true);
    m_clearButton->setAccessibleName(tr("清空搜索"));
    m_clearButton->setToolTip(tr("清空搜索"));
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->hide();

    // Connected after the items are added: the first item added becomes the current one, and an
    // earlier connection would have overwritten the type already chosen in the store. An index of
    // -1 means that nothing is chosen and leaves the store alone.
    connect(m_typeSelector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_history.setSelectedType(HistoryContentType(m_typeSelector->itemData(index).toInt()));
    });
    // textEdited reports only the user's edits, unlike textChanged, so a text set by
    // synchroniseText does not start another search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_clearButton->setVisible(!text.isEmpty());
        // The typed character goes on screen now, before the search: filtering a long
        // history takes longer than a frame, and the field would wait for the list.
        repaint();
        m_history.setQuery(text);
    });
    connect(m_clearButton, &QToolButton::clicked, this, &TypeFilteringSearchField::clearSearch);
    // Either signal refreshes both the type and the text; the part that has not changed is skipped
    // by the comparisons in followStore and synchroniseText.
    connect(&m_history, &HistoryStore::queryChanged, this, &TypeFilteringSearchField::followStore);
    connect(&m_history, &HistoryStore::selectedTypeChanged, this,
        &TypeFilteringSearchField::followStore);
    // Takes over the type and query the store already holds, which no signal will announce.
    followStore();
}

void TypeFilteringSearchField::followStore()
{
    // findData gives -1 for a type without an entry. The selector then shows no choice, and its
    // handler ignores that index, so the store keeps its type.
    const int index = m_typeSelector->findData(int(m_history.selectedType()));
    if (m_typeSelector->currentIndex() != index)
        m_typeSelector->setCurrentIndex(index);
    synchroniseText(m_history.query());
}

void TypeFilteringSearchField::synchroniseText(const QString &text)
{
    // Setting even the same text would move the cursor to the end. The store's answer to each
    // typed character arrives here, so without this check, typing in the middle of a word would
    // throw the cursor out of place.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    m_clearButton->setVisible(!text.isEmpty());
}

void TypeFilteringSearchField::clearSearch()
{
    // The field is emptied first, so the store's signal finds it already matching. Since setText
    // does not emit textEdited, the query has to be cleared separately.
    synchroniseText(QString());
    m_history.setQuery(QString());
    // The button takes no focus itself; this puts the cursor in the field even if the focus was
    // elsewhere, ready for the next search.
    m_searchField->setFocus(Qt::OtherFocusReason);
}

void TypeFilteringSearchField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Positions measured from the top; the same places as from the bottom, mirrored.
    m_typeSelector->setGeometry(5, 2, 66, std::max(h - 4, 0));
    m_divider->setGeometry(75, 5, 1, std::max(h - 10, 0));
    m_searchIcon->setGeometry(83, (h - 14) / 2, 14, 14);
    // Uses the field's natural height, centred, but leaves at least 2 pixels above and below for
    // the outline. At a height of 26 the limit is 22.
    const int fieldHeight = std::min(h - 4, m_searchField->sizeHint().height());
    // The 134 is the 103 on the left plus 31 on the right, which leaves a gap of 6 before the
    // clear button. At a width of 300 the field is 166 wide and ends at 269, and the button starts
    // at 275.
    m_searchField->setGeometry(103, (h - fieldHeight) / 2, std::max(w - 134, 0), fieldHeight);
    m_clearButton->setGeometry(w - 25, (h - 20) / 2, 20, 20);
}

void TypeFilteringSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    // The half-pixel inset centres the 1-pixel pen within the outermost pixels. On the bare
    // rectangle, half the line would fall outside the widget and be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
