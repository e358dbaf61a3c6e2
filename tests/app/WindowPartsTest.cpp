// The window's parts: layout and fonts, pictures, hints, the menu, the busy bar, the tab
// painter and Qt's translations.
#include "Form1Harness.h"

#include "app/QtTranslations.h"
#include "app/ScanField.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"

#include <QAccessible>
#include <QAction>

#include <algorithm>
#include <cmath>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QTranslator>

using zpack::TTabStrip;
using zpack::TWaitingGradient;
using zpack::test::TForm1Harness;

namespace {

// Counts the opaque pixels of a picture, and those among them that have colour.
struct TPixelCount {
    int Opaque = 0;
    int Coloured = 0;
};

TPixelCount CountPixels(const QImage& image)
{
    TPixelCount count;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) < 128)
                continue;
            ++count.Opaque;
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                ++count.Coloured;
        }
    }
    return count;
}

// The WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a field's background (the colour at its middle left, inside the
// frame) and the darkest or lightest pixel of its text, whichever differs more.
double TextContrast(QWidget& field)
{
    const QImage image = field.grab().toImage();
    const QColor background(image.pixel(4, image.height() / 2 - image.height() / 3));
    double best = 1;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x)
            best = std::max(best, ContrastRatio(background, QColor(image.pixel(x, y))));
    }
    return best;
}

} // namespace

class TWindowPartsTest : public QObject {
    Q_OBJECT

private slots:
    void layout();
    void fonts_data();
    void fonts();
    void buttons_data();
    void buttons();
    void programIcon();
    void menu();
    void busyIndicator();
    void busyBarIsAProgressBar();
    void busyBarSweep_data();
    void busyBarSweep();
    void busyBarAnimates();
    void tabPainter();
    void qtTranslations();
    void scanFieldShowsTheName_data();
    void scanFieldShowsTheName();
    void scanFieldContrast();
};

void TWindowPartsTest::layout()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const double scale = form.logicalDpiY() / 96.0;
    const auto scaled = [scale](int pixels) { return qRound(pixels * scale); };

    QCOMPARE(form.windowTitle(), QStringLiteral("Формирование файла отправки заявок"));
    QCOMPARE(form.centralWidget()->size(), QSize(scaled(733), scaled(426)));
    QCOMPARE(form.Panel1->height(), scaled(41));
    QCOMPARE(form.BitBtn4->height(), scaled(29));
    QVERIFY(form.BitBtn4->width() >= scaled(292));
    QVERIFY(form.BitBtn4->width() >= form.BitBtn4->sizeHint().width()); // the caption is whole
    for (const QPushButton* button : {form.BitBtn1, form.BitBtn2, form.BitBtn3})
        QCOMPARE(button->size(), QSize(scaled(29), scaled(29)));
    QCOMPARE(form.JvPanel1->width(), scaled(156));
    QCOMPARE(form.Panel2->height(), scaled(35));
    // The busy bar fills the panel beside the build button, hidden or not.
    QVERIFY(form.JvWaitingGradient1->isHidden());
    QVERIFY(form.JvWaitingGradient1->sizePolicy().retainSizeWhenHidden());

    // The captions with an underlined letter, each the key to its control.
    QCOMPARE(form.Label1->text(), QStringLiteral("Скан &документа : "));
    QCOMPARE(form.Label1->buddy(), form.Edit1);
    QCOMPARE(form.JvPanel1->text(), QStringLiteral("Список &файлов заявок"));
    QCOMPARE(form.JvPanel1->buddy(), form.ListView1);
    QVERIFY(form.JvPanel1->wordWrap());
    // Read-only, not disabled: a screen reader reaches it.
    QVERIFY(form.Edit1->isEnabled());
    QVERIFY(form.Edit1->isReadOnly());
    QCOMPARE(form.Edit1->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(form.Edit1->accessibleName(), QStringLiteral("Скан документа"));
    QCOMPARE(form.Edit1->text(), QString());
    QCOMPARE(form.JvTabControl1->count(), 0);
    QCOMPARE(form.JvTabControl1->currentIndex(), -1);

    const QTableWidget& list = *form.ListView1;
    QCOMPARE(list.accessibleName(), QStringLiteral("Список файлов заявок"));
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(list.horizontalHeaderItem(0)->text(), QStringLiteral("№"));
    QCOMPARE(list.horizontalHeaderItem(1)->text(), QStringLiteral("Имя файла заявки"));
    QCOMPARE(Qt::Alignment(list.horizontalHeaderItem(1)->textAlignment()), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(list.columnWidth(0), scaled(50));
    // The second column fills the rest of the list.
    QCOMPARE(list.columnWidth(0) + list.columnWidth(1), list.viewport()->width());
    QCOMPARE(list.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list.editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    QVERIFY(!list.horizontalHeader()->sectionsClickable());
    QVERIFY(!list.isSortingEnabled());
    QVERIFY(list.showGrid());
    QVERIFY(list.verticalHeader()->isHidden());
}

void TWindowPartsTest::fonts_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window") << "Form1" << 8 << false;
    QTest::newRow("build button") << "BitBtn4" << 11 << false;
    QTest::newRow("tab captions") << "JvTabControl1" << 10 << true;
    QTest::newRow("label") << "Label1" << 12 << false;
    QTest::newRow("scan field") << "Edit1" << 11 << false;
    QTest::newRow("caption panel") << "JvPanel1" << 12 << false;
    QTest::newRow("request list") << "ListView1" << 11 << false;
}

void TWindowPartsTest::fonts()
{
    QFETCH(QString, control);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);

    TForm1Harness harness;
    const QWidget* widget =
        control == QLatin1String("Form1") ? &harness.Form : harness.Form.findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->font().pointSize(), pointSize);
    QCOMPARE(widget->font().bold(), bold);
    QCOMPARE(widget->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    if (control == QLatin1String("ListView1"))
        QCOMPARE(harness.Form.ListView1->horizontalHeader()->font().pointSize(), pointSize);
}

void TWindowPartsTest::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("captioned");
    QTest::newRow("attach") << "BitBtn1" << "Прикрепить файл" << false;
    QTest::newRow("add") << "BitBtn2" << "Добавить в список файл заявки" << false;
    QTest::newRow("remove") << "BitBtn3" << "Удалить из списка файл заявки" << false;
    QTest::newRow("build") << "BitBtn4" << "Сформировать файл для отправки" << true;
}

void TWindowPartsTest::buttons()
{
    QFETCH(QString, button);
    QFETCH(QString, hint);
    QFETCH(bool, captioned);

    TForm1Harness harness;
    const auto* widget = harness.Form.findChild<QPushButton*>(button);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->toolTip(), hint);
    // The caption has an underlined letter (Alt+С).
    QCOMPARE(widget->text(), captioned ? QStringLiteral("&") + hint : QString());
    // A button without a caption is named by its hint for screen readers.
    if (!captioned)
        QCOMPARE(widget->accessibleName(), hint);
    QCOMPARE(widget->iconSize(), QSize(24, 24) * (harness.Form.logicalDpiY() / 96.0));

    // The SVG picture is drawn (an empty pixmap means the SVG plugin is missing) and has
    // colour; the disabled picture Qt derives from it is grey.
    const QImage normal = widget->icon().pixmap(widget->iconSize(), QIcon::Normal).toImage();
    const QImage disabled = widget->icon().pixmap(widget->iconSize(), QIcon::Disabled).toImage();
    QVERIFY(!normal.isNull());
    QVERIFY(!disabled.isNull());
    const TPixelCount normalPixels = CountPixels(normal);
    const TPixelCount disabledPixels = CountPixels(disabled);
    QVERIFY2(normalPixels.Opaque > 60, qPrintable(QString::number(normalPixels.Opaque)));
    QVERIFY2(normalPixels.Coloured > 10, qPrintable(QString::number(normalPixels.Coloured)));
    QVERIFY(disabledPixels.Opaque > 60);
    QCOMPARE(disabledPixels.Coloured, 0);
    QVERIFY(normal != disabled);
}

void TWindowPartsTest::programIcon()
{
    TForm1Harness harness;
    const QImage icon = harness.Form.windowIcon().pixmap(QSize(48, 48)).toImage();
    QVERIFY(!icon.isNull());
    QVERIFY(CountPixels(icon).Coloured > 500);
}

void TWindowPartsTest::menu()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    QStringList entries;
    for (const QAction* action : form.JvPopupMenu1->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Each item has a letter of its own.
    QCOMPARE(entries, (QStringList{"&Свернуть", "&Развернуть", "&Закрыть", "-", "&Проверить пакет…", "-",
                                   "&Обновление программы", "Обновление &шаблонов заявок"}));
    QCOMPARE(form.menuBar()->actions().constFirst()->text(), QStringLiteral("&Окно"));

    form.N1->trigger();
    form.N2->trigger();
    QCOMPARE(harness.BoxTexts(), (QStringList{"Функция не реализована!", "Функция не реализована!"}));

    // The window commands act on the window.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAction* maximise = form.JvPopupMenu1->actions().at(1);
    maximise->trigger();
    QTRY_VERIFY(form.isMaximized());
    QCOMPARE(maximise->text(), QStringLiteral("&Восстановить"));
    maximise->trigger();
    QTRY_VERIFY(!form.isMaximized());
    QCOMPARE(maximise->text(), QStringLiteral("&Развернуть"));
    form.JvPopupMenu1->actions().at(2)->trigger();
    QVERIFY(!form.isVisible());
}

void TWindowPartsTest::busyIndicator()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    QVERIFY(form.JvWaitingGradient1->isHidden());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    form.SetBusyIndicator(true);
    QVERIFY(!form.JvWaitingGradient1->isHidden());
    QVERIFY(form.JvWaitingGradient1->Active());
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    form.SetBusyIndicator(true); // twice does not stack the pointer

    form.SetBusyIndicator(false);
    QVERIFY(form.JvWaitingGradient1->isHidden());
    QVERIFY(!form.JvWaitingGradient1->Active());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    form.SetBusyIndicator(false);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TWindowPartsTest::busyBarIsAProgressBar()
{
    TForm1Harness harness;
    auto& form = harness.Form;
    TWaitingGradient& bar = *form.JvWaitingGradient1;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QVERIFY(accessible->valueInterface() != nullptr);

    // A build: shown with the commands off, named, from 0 to 100, following the worker.
    form.DisableCommands();
    QVERIFY(bar.Active());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Ход формирования пакета"));
    QCOMPARE(accessible->valueInterface()->minimumValue().toInt(), 0);
    QCOMPARE(accessible->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(accessible->valueInterface()->currentValue().toInt(), 0);
    form.SetBusyIndicator(true);
    form.ItemProgress(QStringLiteral("a.xls"), 80, 42);
    QTRY_COMPARE(accessible->valueInterface()->currentValue().toInt(), 42);
    QCOMPARE(form.Label2->text(), QStringLiteral("42 % — a.xls"));
    // It stays until the commands are back, so that it can hold the focus until then.
    form.SetBusyIndicator(false);
    QVERIFY(bar.Active());
    form.EnableCommands();
    QVERIFY(bar.isHidden());
    QVERIFY(!bar.Active());

    // The look is the sweeping band, whatever the value: no text, no chunk of a progress bar.
    QWidget unseen; // no window, so no focus frame
    auto* busy = new TWaitingGradient(&unseen);
    auto* halfway = new TWaitingGradient(&unseen);
    halfway->setRange(0, 100);
    halfway->setValue(50);
    for (TWaitingGradient* shown : {busy, halfway}) {
        shown->resize(200, 31);
        shown->SetActive(true);
        shown->Step();
    }
    QCOMPARE(halfway->grab().toImage(), busy->grab().toImage());
}

void TWindowPartsTest::busyBarSweep_data()
{
    // A bar 120 wide: the 50-pixel band travels 70 pixels, 2 per step, and turns round.
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("movingRight");
    QTest::newRow("start") << 0 << 0 << true;
    QTest::newRow("one step") << 1 << 2 << true;
    QTest::newRow("just before the right end") << 34 << 68 << true;
    QTest::newRow("at the right end, turned") << 35 << 70 << false;
    QTest::newRow("on the way back") << 36 << 68 << false;
    QTest::newRow("back at the left, turned") << 70 << 0 << true;
    QTest::newRow("second sweep") << 71 << 2 << true;
}

void TWindowPartsTest::busyBarSweep()
{
    QFETCH(int, steps);
    QFETCH(int, position);
    QFETCH(bool, movingRight);

    TWaitingGradient bar;
    bar.resize(120, 31);
    QCOMPARE(bar.BandWidth(), qRound(50 * bar.logicalDpiX() / 96.0));
    QVERIFY2(bar.BandWidth() == 50 && bar.StepWidth() == 2, "the table is drawn for 96 dpi");
    bar.SetActive(true);
    for (int i = 0; i < steps; ++i)
        bar.Step();
    QCOMPARE(bar.BandPosition(), position);
    QCOMPARE(bar.MovingRight(), movingRight);
}

void TWindowPartsTest::busyBarAnimates()
{
    TWaitingGradient bar;
    bar.resize(200, 31);
    bar.SetActive(true);
    QVERIFY(bar.isVisible());
    QTRY_VERIFY(bar.BandPosition() >= 4); // the timer moves it
    // Painting shades the band from the button face to black.
    const QImage image = bar.grab().toImage();
    const int left = bar.BandPosition();
    const int right = left + bar.BandWidth() - 1;
    const int y = bar.height() / 2;
    const QColor face = bar.palette().color(QPalette::Button);
    QVERIFY(qGray(image.pixel(right, y)) < 30);
    QVERIFY(qAbs(qGray(image.pixel(left, y)) - qGray(face.rgb())) < 30);
    // Outside the band, and inside the frame the bar gets when it has the focus, as it has
    // alone in its window.
    QCOMPARE(QColor(image.pixel(bar.width() - 4, y)), face);
    bar.SetActive(false);
    QVERIFY(bar.isHidden());
    const int stopped = bar.BandPosition();
    QTest::qWait(3 * TWaitingGradient::kStepIntervalMs);
    QCOMPARE(bar.BandPosition(), stopped);
}

void TWindowPartsTest::tabPainter()
{
    TTabStrip strip;
    strip.addTab(QStringLiteral("ZTime"));
    strip.addTab(QStringLiteral("ZMatr"));
    strip.addTab(QStringLiteral("ZAuto"));
    strip.setTabEnabled(2, false);
    strip.setCurrentIndex(1);

    const QPalette palette = strip.palette();
    QCOMPARE(strip.TabTextColor(1), palette.color(QPalette::Highlight));
    QVERIFY(strip.TabFont(1).bold());
    QCOMPARE(strip.TabTextColor(0), palette.color(QPalette::WindowText));
    QVERIFY(!strip.TabFont(0).bold());
    QCOMPARE(strip.TabTextColor(2), QColor(Qt::gray));
    QVERIFY(!strip.TabFont(2).bold());
    // The tabs are sized for bold captions, so the active one never overflows.
    QVERIFY(strip.font().bold());

    strip.setEnabled(false);
    for (int index = 0; index < strip.count(); ++index)
        QCOMPARE(strip.TabTextColor(index), QColor(Qt::gray));
}

void TWindowPartsTest::qtTranslations()
{
    // The tests run in the C locale, which Qt has no translation for: Russian is the fallback.
    QTranslator translator;
    QVERIFY(zpack::LoadQtTranslations(translator));
    QCOMPARE(translator.language(), QStringLiteral("ru_RU"));
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Сохранить"));
    QCoreApplication::removeTranslator(&translator);
}

void TWindowPartsTest::scanFieldShowsTheName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("whole");
    QTest::newRow("short") << "/home/operator/scan.pdf" << true;
    QTest::newRow("long") << "/home/operator/Documents/Contracts/2026/December/branch office 14/incoming/"
                             "signed and scanned/contract_0142_scan_final.pdf"
                          << false;
    QTest::newRow("long, Cyrillic") << "/home/оператор/Документы/Договоры/2026/Декабрь/филиал 14/входящие/"
                                       "подписанные/договор_0142_скан.pdf"
                                    << false;
}

void TWindowPartsTest::scanFieldShowsTheName()
{
    QFETCH(QString, path);
    QFETCH(bool, whole);

    TForm1Harness harness;
    auto& form = harness.Form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* field = qobject_cast<zpack::TScanField*>(form.Edit1);
    QVERIFY(field != nullptr);
    harness.AttachScan(path);

    QVERIFY(field->isReadOnly());
    QCOMPARE(form.ScanPath(), path); // the field still holds the whole path
    QCOMPARE(field->toolTip(), path);
    const QString shown = field->DisplayedText();
    const QString name = QFileInfo(path).fileName();
    if (whole) {
        QCOMPARE(shown, path);
    } else {
        // Shortened in the middle: the start of the path and the whole file name stay.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY2(shown.endsWith(name), qPrintable(shown));
        QVERIFY(shown.startsWith(path.left(3)));
        QVERIFY(field->fontMetrics().horizontalAdvance(shown) <= field->width());
    }
    const QPoint middle = field->rect().center();
    QHelpEvent help(QEvent::ToolTip, middle, field->mapToGlobal(middle));
    QCoreApplication::sendEvent(field, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), path);
    QToolTip::hideText();

    form.JvTabControl1Change(-1); // clears the window
    QCOMPARE(field->toolTip(), QString());
    QCOMPARE(field->DisplayedText(), QString());
}

void TWindowPartsTest::scanFieldContrast()
{
    const QString path = QStringLiteral("/home/operator/scan.pdf");
    zpack::TScanField field;
    field.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    field.resize(300, 30);
    field.setText(path);
    // A plain disabled field in the same style, for comparison: grey on grey.
    QLineEdit plain;
    plain.setFont(field.font());
    plain.resize(300, 30);
    plain.setText(path);
    plain.setEnabled(false);

    const double contrast = TextContrast(field);
    QVERIFY2(contrast >= 7.0, qPrintable(QString::number(contrast)));
    QVERIFY2(TextContrast(plain) < contrast, qPrintable(QString::number(TextContrast(plain))));
    QCOMPARE(field.TextColor(), field.palette().color(QPalette::Active, QPalette::Text));
    // On the background the field had when it was disabled (above the text).
    const QPoint above(4, field.height() / 2 - field.height() / 3);
    const QColor background(field.grab().toImage().pixel(above));
    QCOMPARE(background, QColor(plain.grab().toImage().pixel(above)));
    QCOMPARE(background, field.BackgroundColor());
}

QTEST_MAIN(TWindowPartsTest)
#include "WindowPartsTest.moc"
