/*
 * Builds the fixed-size welcome page and hands the click on its one button to the callback it was
 * given. The text is set once, except for the note, which setGuide rewrites in full whenever the
 * guide changes. The constructor uses setGuide too, so both ways lead to the same wording.
 */
#include "ui/onboardingview.h"

#include "platform/freedesktop/symbolicons.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// SourceIn keeps the icon's transparency and replaces its colour, so the shape is filled evenly
// with the given one.
QPixmap tinted(const QIcon &icon, int size, const QColor &color, qreal ratio)
{
    // At a ratio of 2, a size of 56 gives 112 device pixels, so the symbol stays sharp.
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    // An icon without an image gives a null pixmap, on which no painter can work.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

OnboardingView::OnboardingView(
    std::function<void()> onContinue, OnboardingGuide guide, QWidget *parent)
    : QWidget(parent)
    , m_onContinue(std::move(onContinue))
{
    setFixedSize(560, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(42, 42, 42, 42);
    layout->setSpacing(22);
    layout->setAlignment(Qt::AlignCenter);

    auto *symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("onboarding-symbol"));
    symbol->setPixmap(
        tinted(symbolIcon(u"clipboard.fill"), 56, QColor(0x0a, 0x84, 0xff), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(tr("欢迎使用 Corvel"), this);
    title->setObjectName(QStringLiteral("onboarding-title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    auto *explanation = new QLabel(tr("Corvel 会读取系统剪贴板，并将历史记录仅保存在这台电脑上。"
                                      "默认保留 7 天；你可以随时暂停记录或清空历史。"),
        this);
    explanation->setObjectName(QStringLiteral("onboarding-explanation"));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    // A label that wraps asks for little width; given the full 440 it wraps there.
    explanation->setFixedWidth(440);
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    explanation->setPalette(secondary);

    auto *note = new QLabel(this);
    // m_note must be set before setGuide, which writes to it.
    m_note = note;
    setGuide(guide);
    note->setObjectName(QStringLiteral("onboarding-permission-note"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setFixedWidth(440);
    QFont noteFont = note->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.95);
    note->setFont(noteFont);

    auto *button = new QPushButton(tr("开始使用"), this);
    button->setObjectName(QStringLiteral("onboarding-continue"));
    // No key of its own: Return in the window does not acknowledge by accident.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumSize(160, 36);
    connect(button, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without a callback the click does nothing.
        if (m_onContinue)
            m_onContinue();
    });

    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addWidget(button, 0, Qt::AlignHCenter);
}

// The cases are tried in order: a needed permission hides the other texts even if a hot key is
// set, then a hot key is named, and only without one do the instructions appear. Can be called
// repeatedly, since text and interaction flags are both replaced.
void OnboardingView::setGuide(const OnboardingGuide &guide)
{
    QString noteText;
    if (guide.pastingNeedsPermission)
        noteText = tr("只有启用自动粘贴时才需要辅助功能权限。拒绝权限不会影响历史、搜索和复制。");
    else if (!guide.hotKey.isEmpty())
        // A sentence a line: wrapped at the width, the second one left a word alone.
        noteText = tr("按 %1 打开剪贴板历史。").arg(guide.hotKey) + u'\n'
            + tr("系统托盘中的 Corvel 图标可以暂停记录、打开设置。");
    else
        // On a line of its own: the instructions may end in a line to copy.
        noteText = guide.hotKeyInstructions + u'\n'
            + tr("系统托盘中的 Corvel 图标可以打开历史、暂停记录、打开设置。");
    // The text can be selected with the mouse only in the last case, the one that shows
    // instructions; a later guide with a hot key takes that away again.
    m_note->setText(noteText);
    // What to bind is copied from here into the desktop's settings.
    m_note->setTextInteractionFlags(!guide.pastingNeedsPermission && guide.hotKey.isEmpty()
            ? Qt::TextSelectableByMouse
            : Qt::NoTextInteraction);
}
