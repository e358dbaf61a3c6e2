// The main window: the scan document, the request list and the build command.
#pragma once

#include "app/WindowBuildCommand.h"
#include "package/BuildCommand.h"
#include "package/PackageCheck.h"
#include "package/RequestList.h"
#include "platform/WorkerThread.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

class QAction;
class QDialog;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QShortcut;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

namespace zpack {

class TScanThumbnail;
class TTabStrip;
class TWaitingGradient;

inline constexpr const char* kForm1Caption = "Формирование файла отправки заявок";
inline constexpr const char* kNotImplemented = "Функция не реализована!";
inline constexpr const char* kAddFileError = "Ошибка добавления файла!";
inline constexpr const char* kScanFilter = "Image files (*.tiff *.tif *.jpeg *.jpg *.pdf)";
inline constexpr const char* kRequestFilter = "Excel 97-2003 files (*.xls)";
inline constexpr const char* kPackageFilter = "ZIP files (*.zip)";
inline constexpr const char* kCancelBuildQuestion = "Прервать формирование пакета?";
// Asked before the build when request files do not look like workbooks; %1: one line per file.
inline constexpr const char* kRequestKindQuestion =
    "Некоторые файлы заявок не похожи на книги Excel 97-2003:\n%1\nВсё равно сформировать пакет?";
// The titles of the open dialog, one for each purpose it serves.
inline constexpr const char* kScanDialogTitle = "Файл скана документа";
inline constexpr const char* kRequestDialogTitle = "Файл заявки";
inline constexpr const char* kPackageDialogTitle = "Пакет для проверки";
// The busy bar's name for assistive technologies, in a build and in a package check.
inline constexpr const char* kBuildProgressName = "Ход формирования пакета";
inline constexpr const char* kCheckProgressName = "Ход проверки пакета";

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window (client area 733 x 426 at 96 dpi, scaled to the screen) and runs
    // FormCreate. Nothing is loaded: every window starts empty.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, named as in the window's layout; all are owned by the window.
    QFrame* Panel1 = nullptr;                         // bottom panel
    QPushButton* BitBtn4 = nullptr;                   // build
    TWaitingGradient* JvWaitingGradient1 = nullptr;   // busy bar, a progress bar to screen readers
    QLabel* Label2 = nullptr;                         // beside the busy bar: percentage and entry
    TTabStrip* JvTabControl1 = nullptr;               // request kind; no tabs, index -1
    QFrame* GridPanel1 = nullptr;                     // the grid under the tab strip
    QWidget* Panel2 = nullptr;                        // label and scan field; takes dropped scans
    QLabel* Label1 = nullptr;                         // "Скан документа : "
    QLineEdit* Edit1 = nullptr;                       // scan field, always read-only (a TScanField)
    QPushButton* BitBtn1 = nullptr;                   // attach
    TScanThumbnail* Image1 = nullptr;                 // the scan's first page, count, kind and size
    QLabel* JvPanel1 = nullptr;                       // caption "Список файлов заявок"
    QTableWidget* ListView1 = nullptr;                // request list (a TRequestListView); takes drops
    QPushButton* BitBtn2 = nullptr;                   // add
    QPushButton* BitBtn3 = nullptr;                   // remove
    QFileDialog* JvOpenDialog1 = nullptr;             // shared by attach and add
    QFileDialog* JvSaveDialog1 = nullptr;             // the build command's save dialog
    QMenu* JvPopupMenu1 = nullptr;                    // window commands, then N3, then N1 and N2
    QAction* N1 = nullptr;                            // "Обновление программы"
    QAction* N2 = nullptr;                            // "Обновление шаблонов заявок"
    QAction* N3 = nullptr;                            // "Проверить пакет…"

    // Shows a configured file dialog and returns the chosen path, empty when cancelled.
    // Runs the dialog modally unless a test answers it.
    std::function<QString(QFileDialog& dialog)> OnExecuteFileDialog;
    // Shows a message, error or question box and returns when it is closed (the button
    // chosen is the box's clickedButton()). Runs it modally unless a test answers it.
    std::function<void(QMessageBox& box)> OnExecuteMessageBox;
    // Shows a saved package in the file browser: ShowFileInFolder unless replaced.
    std::function<void(const QString& path)> OnRevealFile;
    // Opens the scan in the desktop's viewer (the thumbnail pressed).
    std::function<void(const QString& path)> OnOpenScan;
    // Shows the package check's result dialog and returns when it is closed. Runs it modally,
    // then gives the keyboard back to the window, unless a test answers it.
    std::function<void(QDialog& dialog)> OnExecuteDialog;

    // True from the start of a package check (N3Click) until its result is shown.
    bool PackageCheckRunning() const { return packageCheck_ != nullptr; }

    // What the build command reads: the scan field, the request list's paths from the top
    // row down, and the tab strip's index.
    QString ScanPath() const;
    QStringList RequestPaths() const;
    TBuildSelections Selections() const;
    const TWindowBuildCommand& BuildCommand() const { return buildCommand_; }

    // The duplicate test of the add command: true when the file name of path is, as Windows
    // compares names, that of the scan document or of a listed request file, or the
    // manifest's own name.
    bool IsNameInList(const QString& path) const;

    // The checks and effects of the attach and add commands for a path already chosen
    // (by the open dialog or by a drop). A file is refused, with a message box and nothing
    // changed, when its name cannot be held by a Windows receiver ("Недопустимое имя файла
    // ...") or is taken already ("Такой файл уже есть в списке файлов!").
    void AttachScanDocument(const QString& path);
    void AddRequestFile(const QString& path);
    // Several files dropped at once: those that pass are added in order; one message box
    // then names each refused file (its name's message, or the duplicate message followed
    // by its path), at most kMaxRefusalsShown of them and then the number refused. A single
    // path is added as by AddRequestFile.
    void AddRequestFiles(const QStringList& paths);
    static constexpr qsizetype kMaxRefusalsShown = 10;

    // What the build command asks of the window (through TWindowBuildCommand), and the
    // message box the other commands show too.
    void ShowMessage(const QString& text);
    void ShowError(const QString& text);
    QString AskSavePath(const TSaveDialogSettings& settings);
    void SetBusyIndicator(bool visible);
    void DisableCommands();
    void EnableCommands();
    void RevealFile(const QString& path);
    // On the worker thread: keeps the latest values and asks the window thread to show them.
    void ItemProgress(const QString& archiveName, int itemPercent, int totalPercent);

    // While the worker builds the archive, or copies the package to the chosen path: asks
    // "Прервать формирование пакета?" and, on Yes, cancels the build (a copy stopped leaves
    // the chosen path as it was). True when the build is (now) being cancelled.
    bool AskCancelBuild();

public slots:
    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void JvTabControl1Change(int index);
    void N1Click();
    void N2Click();
    // Asks for a package, checks it off the window thread with the busy bar on and the build
    // command off, then shows the result (Form1PackageCheck.cpp).
    void N3Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateMenu();
    void CreateBottomPanel(QVBoxLayout& client);
    void CreateTabArea(QVBoxLayout& client);
    void CreateThumbnail(QWidget& row);
    void CreateDialogs();
    void CreateDropTargets();
    void InstallDefaultSeams();
    void CreatePackageCheck();
    void PackageCheckDone();
    QPushButton* CreateIconButton(QWidget& parent, const char* objectName, const QString& iconPath,
                                  const QString& hint);
    int Scaled(int pixelsAt96Dpi) const;

    // The names the package holds: the request files', and the scan's when withScan.
    TTakenNames TakenNames(bool withScan) const;
    void ClearWindow();
    void AppendRequestRow(const QString& path);
    // Reads what the row's file is and marks the row when it does not look like a workbook:
    // a warning sign, and the warning as its tooltip and accessible description.
    void MarkRequestKind(QTableWidgetItem& item);
    // Before the build: when the selections pass the build's own checks and some request
    // files do not look like workbooks, asks kRequestKindQuestion (No the default). True to
    // go on with the build.
    bool ConfirmRequestKinds();
    void RenumberRows();
    void SetOpenDialogFilter(const QString& filter);
    void UpdateMaximiseAction();
    void SetUpKeyboard();
    void OpenMenuFromKeyboard();
    // What the busy bar tells assistive technologies: its name, and a percentage or none.
    void SetBusyBarMeaning(const char* name, bool percentage);
    // Shows the busy bar while commands are off, the worker runs or a package is checked.
    void UpdateBusyBar();
    // Before commands are disabled, with the busy bar shown: when one of them has the focus,
    // the bar takes it, and ReturnHeldFocus gives it back (before the bar is hidden).
    void HoldFocusFrom(std::initializer_list<QWidget*> commands);
    void ReturnHeldFocus();
    void FitToScreen();
    void ShowBuildProgress();

    TWindowBuildCommand buildCommand_;
    QAction* maximiseAction_ = nullptr;
    bool waitCursor_ = false;   // the wait pointer is set by SetBusyIndicator
    bool closePending_ = false; // a close came while the build command ran
    std::unique_ptr<TWorkerThread<TPackageCheck>> packageCheck_; // the check running, if any
    QString packageCheckPath_; // the package it checks
    bool building_ = false;     // the worker runs: progress shown
    bool commandsOff_ = false;  // between DisableCommands and EnableCommands
    QWidget* heldFocus_ = nullptr; // the command that had the focus when it was disabled
    QShortcut* cancelShortcut_ = nullptr; // Escape while building

    // The latest progress from the worker, shown by the window thread.
    std::mutex progressMutex_;
    QString progressName_;
    int progressPercent_ = 0;
    bool progressPosted_ = false;
};

} // namespace zpack
