// The window's layout. Child widgets are created with "new" and handed at once to their
// parent, which owns and deletes them: Qt's form of single ownership.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/RequestListView.h"
#include "app/ScanThumbnail.h"
#include "app/ScanField.h"
#include "app/ScreenFit.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"

#include <QAction>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// Pulls the program's pictures out of the static library; Qt's macro needs the global namespace.
static void InitForm1Resources()
{
    Q_INIT_RESOURCE(zpack);
}

namespace zpack {

namespace {

// The desktop's sans-serif at a point size (the layout was drawn in Tahoma, which Linux
// desktops do not have).
QFont SansFont(double pointSize, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), buildCommand_(*this)
{
    InitForm1Resources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kForm1Caption));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zpack.svg")));
    setFont(SansFont(8));

    CreateMenu();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    CreateTabArea(*clientLayout);
    CreateBottomPanel(*clientLayout);
    setCentralWidget(client);
    CreateDialogs();
    CreateDropTargets();
    InstallDefaultSeams();
    CreatePackageCheck();
    SetUpKeyboard();
    FitToScreen();

    buildCommand_.OnFinished = [this](bool) {
        if (closePending_) {
            closePending_ = false;
            // Queued: the command is still on the stack when it says it has finished.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    };
    FormCreate();
}

TForm1::~TForm1()
{
    if (waitCursor_)
        QGuiApplication::restoreOverrideCursor();
}

int TForm1::Scaled(int pixelsAt96Dpi) const
{
    return qRound(pixelsAt96Dpi * logicalDpiY() / 96.0);
}

void TForm1::CreateMenu()
{
    // Linux desktops offer no system menu that a program can extend: the window commands
    // and the two extra items get a menu of their own.
    JvPopupMenu1 = menuBar()->addMenu(QStringLiteral("&Окно"));
    JvPopupMenu1->setObjectName(QStringLiteral("JvPopupMenu1"));
    // Each item has a letter of its own to be chosen by.
    JvPopupMenu1->addAction(QStringLiteral("&Свернуть"), this, &QWidget::showMinimized);
    maximiseAction_ = JvPopupMenu1->addAction(QString(), this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    UpdateMaximiseAction();
    QAction* closeAction = JvPopupMenu1->addAction(QStringLiteral("&Закрыть"), this, &QWidget::close);
    closeAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    JvPopupMenu1->addSeparator();
    N1 = JvPopupMenu1->addAction(QStringLiteral("&Обновление программы"), this, &TForm1::N1Click);
    N1->setObjectName(QStringLiteral("N1"));
    N2 = JvPopupMenu1->addAction(QStringLiteral("Обновление &шаблонов заявок"), this, &TForm1::N2Click);
    N2->setObjectName(QStringLiteral("N2"));
}

void TForm1::UpdateMaximiseAction()
{
    maximiseAction_->setText(isMaximized() ? QStringLiteral("&Восстановить") : QStringLiteral("&Развернуть"));
}

QPushButton* TForm1::CreateIconButton(QWidget& parent, const char* objectName, const QString& iconPath,
                                      const QString& hint)
{
    auto* button = new QPushButton(&parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // The disabled look comes from the icon's disabled mode, which Qt derives from the picture.
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(Scaled(24), Scaled(24)));
    button->setFixedSize(Scaled(29), Scaled(29));
    button->setToolTip(hint);
    // A button without a caption is named by its hint for screen readers.
    button->setAccessibleName(hint);
    return button;
}

void TForm1::CreateBottomPanel(QVBoxLayout& client)
{
    Panel1 = new QFrame(client.parentWidget());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(Scaled(41));
    auto* layout = new QHBoxLayout(Panel1);
    // BitBtn4's margins are 4, 5, 10, 5 and the busy bar's 5 all round.
    layout->setContentsMargins(Scaled(4), Scaled(5), Scaled(5), Scaled(5));
    layout->setSpacing(Scaled(10) + Scaled(5));

    const QString hint = QStringLiteral("Сформировать файл для отправки");
    BitBtn4 = new QPushButton(QStringLiteral("&") + hint, Panel1);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn4->setToolTip(hint);
    BitBtn4->setFont(SansFont(11));
    BitBtn4->setIcon(QIcon(QStringLiteral(":/icons/plug.svg")));
    BitBtn4->setIconSize(QSize(Scaled(24), Scaled(24)));
    // 292 wide as drawn, wider when the desktop's font is wider than the one it was drawn
    // with, so that the caption is never cut.
    BitBtn4->setFixedSize(std::max(Scaled(292), BitBtn4->sizeHint().width()), Scaled(29));
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    layout->addWidget(BitBtn4);

    // The build's progress, beside the busy bar and shown with it; it keeps its place.
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(SansFont(9));
    Label2->setFixedWidth(Scaled(190));
    QSizePolicy keepPlace = Label2->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    Label2->setSizePolicy(keepPlace);
    Label2->hide();
    layout->addWidget(Label2);

    JvWaitingGradient1 = new TWaitingGradient(Panel1);
    JvWaitingGradient1->setObjectName(QStringLiteral("JvWaitingGradient1"));
    JvWaitingGradient1->setAccessibleName(QString::fromUtf8(kBuildProgressName));
    layout->addWidget(JvWaitingGradient1, 1);

    client.addWidget(Panel1);
}

void TForm1::CreateTabArea(QVBoxLayout& client)
{
    auto* tabArea = new QWidget(client.parentWidget());
    auto* tabLayout = new QVBoxLayout(tabArea);
    tabLayout->setContentsMargins(Scaled(2), Scaled(2), Scaled(2), 0);
    tabLayout->setSpacing(0);

    JvTabControl1 = new TTabStrip(tabArea);
    JvTabControl1->setObjectName(QStringLiteral("JvTabControl1"));
    JvTabControl1->setFont(SansFont(10, true));
    connect(JvTabControl1, &QTabBar::currentChanged, this, &TForm1::JvTabControl1Change);
    tabLayout->addWidget(JvTabControl1);

    GridPanel1 = new QFrame(tabArea);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setFrameShape(QFrame::StyledPanel);
    tabLayout->addWidget(GridPanel1, 1);
    auto* grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(Scaled(4), Scaled(4), Scaled(4), Scaled(4));
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, Scaled(35));
    grid->setRowMinimumHeight(0, Scaled(35));
    grid->setRowStretch(1, 1);

    // Row 1: the scan document.
    Panel2 = new QWidget(GridPanel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(Scaled(35));
    auto* scanRow = new QHBoxLayout(Panel2);
    scanRow->setContentsMargins(0, Scaled(5), 0, Scaled(5));
    scanRow->setSpacing(0);
    Label1 = new QLabel(QStringLiteral("Скан &документа : "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(SansFont(12));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scanRow->addWidget(Label1);
    Edit1 = new TScanField(Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(SansFont(11));
    Edit1->setAccessibleName(QStringLiteral("Скан документа"));
    Label1->setBuddy(Edit1);
    // Drops go to the row around the field, which checks them like the attach command.
    Edit1->setAcceptDrops(false);
    scanRow->addWidget(Edit1, 1);
    grid->addWidget(Panel2, 0, 0);

    BitBtn1 = CreateIconButton(*GridPanel1, "BitBtn1", QStringLiteral(":/icons/folder-attach.svg"),
                               QStringLiteral("Прикрепить файл"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    grid->addWidget(BitBtn1, 0, 1, Qt::AlignCenter);

    // Row 2: the request list, and right of it, once a scan is attached, the scan's first page:
    // it narrows the list only, the scan field and the list's caption keep their places.
    auto* listRow = new QWidget(GridPanel1);
    auto* listLayout = new QHBoxLayout(listRow);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    JvPanel1 = new QLabel(QStringLiteral("Список &файлов заявок"), listRow);
    JvPanel1->setObjectName(QStringLiteral("JvPanel1"));
    JvPanel1->setFont(SansFont(12));
    JvPanel1->setWordWrap(true);
    JvPanel1->setAlignment(Qt::AlignCenter);
    JvPanel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    JvPanel1->setFixedWidth(Scaled(156));
    listLayout->addWidget(JvPanel1);
    // Made before the list, so that the focus chain (which skips it while it takes no focus)
    // has it between the scan field and the list.
    CreateThumbnail(*listRow);

    auto* requestList = new TRequestListView(0, 2, listRow);
    connect(requestList, &TRequestListView::DeletePressed, this, [this] {
        // The same command as the remove button, and only while that can be pressed.
        if (BitBtn3->isEnabled())
            BitBtn3Click();
    });
    ListView1 = requestList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Список файлов заявок"));
    JvPanel1->setBuddy(ListView1);
    ListView1->setFont(SansFont(11));
    ListView1->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Имя файла заявки")});
    ListView1->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignCenter);
    ListView1->verticalHeader()->hide();
    // Rows as high as a list's rows, not a spreadsheet's.
    ListView1->verticalHeader()->setMinimumSectionSize(1);
    ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(ListView1->font()).height() + Scaled(4));
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setWordWrap(false);
    ListView1->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = ListView1->horizontalHeader();
    header->setFont(ListView1->font());
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, Scaled(50));
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    listLayout->addWidget(ListView1, 1);
    listLayout->addWidget(Image1);
    grid->addWidget(listRow, 1, 0);

    auto* buttonColumn = new QWidget(GridPanel1);
    buttonColumn->setFixedWidth(Scaled(35));
    auto* buttonLayout = new QVBoxLayout(buttonColumn);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);
    buttonLayout->addSpacing(Scaled(23));
    BitBtn2 = CreateIconButton(*buttonColumn, "BitBtn2", QStringLiteral(":/icons/list-add.svg"),
                               QStringLiteral("Добавить в список файл заявки"));
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    buttonLayout->addWidget(BitBtn2, 0, Qt::AlignHCenter);
    BitBtn3 = CreateIconButton(*buttonColumn, "BitBtn3", QStringLiteral(":/icons/list-remove.svg"),
                               QStringLiteral("Удалить из списка файл заявки"));
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    buttonLayout->addWidget(BitBtn3, 0, Qt::AlignHCenter);
    buttonLayout->addStretch(1);
    grid->addWidget(buttonColumn, 1, 1);

    client.addWidget(tabArea, 1);
}

void TForm1::CreateDialogs()
{
    // Qt's own dialogs: only they honour the detail view, and they speak the language of
    // the translation the program loads.
    KeepNoDialogState();
    JvOpenDialog1 = new QFileDialog(this);
    JvOpenDialog1->setObjectName(QStringLiteral("JvOpenDialog1"));
    JvOpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    JvOpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    JvOpenDialog1->setFileMode(QFileDialog::ExistingFile);
    JvOpenDialog1->setViewMode(QFileDialog::Detail);
    JvOpenDialog1->setSizeGripEnabled(true);
    PrepareFileDialog(*JvOpenDialog1);

    JvSaveDialog1 = new QFileDialog(this);
    JvSaveDialog1->setObjectName(QStringLiteral("JvSaveDialog1"));
    JvSaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    JvSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    JvSaveDialog1->setFileMode(QFileDialog::AnyFile);
    JvSaveDialog1->setViewMode(QFileDialog::Detail);
    JvSaveDialog1->setSizeGripEnabled(true);
    PrepareFileDialog(*JvSaveDialog1);
}

void TForm1::FitToScreen()
{
    const QSize designed(Scaled(733), menuBar()->sizeHint().height() + Scaled(426));
    const QScreen* place = screen();
    if (place == nullptr) {
        resize(designed);
        return;
    }
    // The frame is the window manager's and unknown before the window is shown: room for a
    // title bar and thin borders.
    const int border = Scaled(4);
    const int titleBar = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), Scaled(30));
    const QMargins frame(border, titleBar + border, border, border);
    const QRect available = place->availableGeometry();
    resize(BoundedWindowSize(designed, minimumSizeHint(), available.size(), frame));
    move(available.topLeft());
}

} // namespace zpack
