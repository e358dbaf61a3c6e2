#include "app/ScanThumbnail.h"

#include "app/ThumbnailProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace zpack {

namespace {

// The page box's proportions asked of the program: a portrait page fits whole.
constexpr double kBoxAspect = 1.5;
// The page's place on the screen: an A4 page's proportions.
constexpr double kPageAspect = 1.42;
// Between the page and the line under it.
constexpr int kLineGap = 4;

// The line under the page in at most two lines: broken between its parts (" · "), or between
// words for a warning; what the second line cannot hold is elided.
QString LaidOutLine(const QString& line, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    const QString separator = line.contains(QStringLiteral(" · ")) ? QStringLiteral(" · ") : QStringLiteral(" ");
    const QStringList parts = line.split(separator);
    QString first = parts.constFirst();
    qsizetype used = 1;
    while (used < parts.size() && metrics.horizontalAdvance(first + separator + parts[used]) <= width)
        first += separator + parts[used++];
    const QString rest = parts.mid(used).join(separator);
    return metrics.elidedText(first, Qt::ElideRight, width) + QLatin1Char('\n') +
           metrics.elidedText(rest, Qt::ElideRight, width);
}

} // namespace

QString FileSizeText(qint64 bytes)
{
    static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
    if (bytes < 1024)
        return QStringLiteral("%1 Б").arg(bytes);
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Russian writes the decimal comma, whatever the desktop's language; "1023,5", not "1 023,5".
    QLocale russian(QLocale::Russian);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(kUnits[unit]);
}

TScanThumbnail::TScanThumbnail(QWidget* parent) : QAbstractButton(parent), program_(DefaultProgram())
{
    setAccessibleName(QString::fromUtf8(kThumbnailName));
    setFocusPolicy(Qt::NoFocus);
    // Its preferred width where the row has room for it, less where it has not; as high as the
    // row, the page shrinking where the window is low: it never widens or heightens the window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // Nothing to show before a scan is attached.
    hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!path_.isEmpty())
            emit OpenRequested(path_);
    });
}

TScanThumbnail::~TScanThumbnail() = default;

QString TScanThumbnail::DefaultProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QStringLiteral("/zpack-thumbnail");
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder + QStringLiteral("/" ZPACK_THUMBNAIL_FROM_BINDIR "/zpack-thumbnail"));
}

void TScanThumbnail::ShowScan(const QString& path)
{
    // The earlier scan's reader is killed before the next one starts.
    reader_.reset();
    path_ = path;
    page_ = QImage();
    scaled_ = QPixmap();
    if (path.isEmpty()) {
        size_ = 0;
        Show(TShown::tsNone, QString());
        return;
    }
    size_ = QFileInfo(path).size();
    Show(TShown::tsReading, FileSizeText(size_));
    reader_ = std::make_unique<TThumbnailProcess>(program_, path, PageBox());
    connect(reader_.get(), &TThumbnailProcess::Done, this, &TScanThumbnail::ReaderDone, Qt::QueuedConnection);
    // A program that could not even start may have said so before the connection was made.
    if (!reader_->Running())
        QMetaObject::invokeMethod(this, &TScanThumbnail::ReaderDone, Qt::QueuedConnection);
}

void TScanThumbnail::ReaderDone()
{
    if (!reader_ || reader_->Running())
        return;
    const std::optional<TScanPreview> preview = reader_->Result();
    reader_.reset();
    const QString size = FileSizeText(size_);
    if (!preview) {
        Show(TShown::tsNothing, size);
    } else if (preview->State == TScanState::ssPage) {
        page_ = preview->Page;
        Show(TShown::tsPage, QStringLiteral("Страниц: %1 · %2 · %3").arg(preview->Pages).arg(preview->Kind, size));
    } else if (preview->State == TScanState::ssEncrypted) {
        Show(TShown::tsEncrypted, QString::fromUtf8(kScanEncrypted));
    } else {
        Show(TShown::tsUnreadable, QString::fromUtf8(kScanUnreadable));
    }
    emit ScanRead();
}

void TScanThumbnail::Show(TShown shown, const QString& line)
{
    shown_ = shown;
    line_ = line;
    setToolTip(line);
    setAccessibleDescription(line);
    UpdateFocusPolicy();
    setVisible(shown != TShown::tsNone);
    update();
}

void TScanThumbnail::SetCommandsEnabled(bool enabled)
{
    commandsEnabled_ = enabled;
    UpdateFocusPolicy();
}

void TScanThumbnail::UpdateFocusPolicy()
{
    // A Tab stop only with something a viewer can show; a click reaches any scan. Without a
    // scan the Tab order is the window's as it always was.
    Qt::FocusPolicy policy = Qt::NoFocus;
    if (shown_ == TShown::tsPage || shown_ == TShown::tsEncrypted)
        policy = commandsEnabled_ ? Qt::StrongFocus : Qt::ClickFocus;
    else if (!path_.isEmpty())
        policy = Qt::ClickFocus;
    setFocusPolicy(policy);
    if (policy == Qt::NoFocus && hasFocus())
        focusNextChild();
}

void TScanThumbnail::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own; Return and Enter press it too, as they do the window's buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

int TScanThumbnail::LineHeight() const
{
    return 2 * fontMetrics().lineSpacing() + 2;
}

void TScanThumbnail::SetPreferredWidth(int width)
{
    preferredWidth_ = width;
    setMaximumWidth(width);
    updateGeometry();
}

QSize TScanThumbnail::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = std::max(preferredWidth_ - margins.left() - margins.right(), 1);
    return QSize(preferredWidth_, margins.top() + int(width * kPageAspect) + kLineGap + LineHeight() +
                                      margins.bottom());
}

QSize TScanThumbnail::minimumSizeHint() const
{
    // Takes no room the window's other parts need: the page shrinks to what is left.
    return QSize(0, 0);
}

QRect TScanThumbnail::PageRect() const
{
    // A portrait page's place, or less where the window is low; the line follows right under it.
    const QRect contents = contentsRect();
    const int room = contents.height() - LineHeight() - kLineGap;
    const int height = std::max(0, std::min(room, int(contents.width() * kPageAspect)));
    return QRect(contents.topLeft(), QSize(contents.width(), height));
}

QRect TScanThumbnail::LineRect() const
{
    const QRect contents = contentsRect();
    return QRect(contents.left(), PageRect().bottom() + 1 + kLineGap, contents.width(), LineHeight());
}

QSize TScanThumbnail::PageBox() const
{
    const double ratio = devicePixelRatioF();
    // Still hidden as the first scan is attached: the width it will have.
    const QMargins margins = contentsMargins();
    const int shown = std::max(contentsRect().width(), preferredWidth_ - margins.left() - margins.right());
    const int width = std::max(64, int(std::lround(shown * ratio)));
    return QSize(width, int(width * kBoxAspect));
}

void TScanThumbnail::resizeEvent(QResizeEvent* event)
{
    scaled_ = QPixmap();
    QAbstractButton::resizeEvent(event);
}

void TScanThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = PageRect();
    const QPalette& colours = palette();
    if (shown_ == TShown::tsPage && !page_.isNull() && area.width() > 2 && area.height() > 2) {
        const double ratio = devicePixelRatioF();
        const QSize room = (area.size() - QSize(2, 2)) * ratio;
        if (scaled_.isNull() || scaledFor_ != room) {
            scaledFor_ = room;
            const QImage fitted = page_.width() > room.width() || page_.height() > room.height()
                                      ? page_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                      : page_;
            scaled_ = QPixmap::fromImage(fitted);
            scaled_.setDevicePixelRatio(ratio);
        }
        const QSize shown = scaled_.deviceIndependentSize().toSize();
        const QRect page(area.left() + (area.width() - shown.width()) / 2, area.top() + 1, shown.width(),
                         shown.height());
        painter.fillRect(page, Qt::white);
        painter.drawPixmap(page.topLeft(), scaled_);
        painter.setPen(colours.color(QPalette::Dark));
        painter.drawRect(page.adjusted(-1, -1, 0, 0));
    } else {
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        if (shown_ == TShown::tsEncrypted || shown_ == TShown::tsUnreadable) {
            const int side = std::min({area.width() - 4, area.height() - 4, fontMetrics().height() * 3});
            if (side > 0) {
                const QIcon sign = style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this);
                sign.paint(&painter, QRect(area.center() - QPoint(side / 2, side / 2), QSize(side, side)));
            }
        }
    }
    if (hasFocus()) {
        // Framed in the highlight colour, as the focused request list is.
        QPen pen(colours.color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    }
    const QRect lineRect = LineRect();
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(lineRect, Qt::AlignHCenter | Qt::AlignTop, LaidOutLine(line_, fontMetrics(), lineRect.width()));
}

} // namespace zpack
