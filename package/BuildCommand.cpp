#include "package/BuildCommand.h"

#include "package/NativePath.h"
#include "package/PackageAssembly.h"
#include "package/PackageNames.h"
#include "package/ShowFileInFolder.h"
#include "package/ZipThread.h"
#include "platform/AtomicFile.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/TempFolder.h"

#include <QEventLoop>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace zpack {

namespace {

// File names travel between Qt and the core as the bytes the file system sees, also
// those that are not UTF-8.
std::string ToCore(const QString& path)
{
    return ToNativePath(path);
}

QString ToQt(const std::string& text)
{
    return FromNativePath(text);
}

// Shows the chosen path once the copy has ended, whether it succeeded or not.
void RevealQuietly(IBuildUi& ui, const QString& path)
{
    try {
        ui.RevealFile(path);
    } catch (...) {
        // A file browser that cannot be reached changes nothing about the saved package.
    }
}

} // namespace

void IBuildUi::RevealFile(const QString& path)
{
    ShowFileInFolder(path);
}

// Everything one Run holds; members are released in reverse order, the worker first.
struct TBuildCommand::TRunState {
    std::string ScanPath;
    std::vector<std::string> RequestPaths;
    int TabIndex = -1;
    TPackagePaths Paths;
    TArchiveEntryList Entries;
    std::shared_ptr<IXMLFiles> Manifest; // the worker's while it runs
    std::unique_ptr<TZipThread> Worker;
    bool WorkerDone = false; // the worker of the step in hand (build, then copy) has ended
    bool CommandsDisabled = false;
};

TBuildCommand::TBuildCommand(IBuildUi& ui, QObject* parent) : QObject(parent), ui_(ui)
{
}

TBuildCommand::~TBuildCommand()
{
    Q_ASSERT(!running_);
}

bool TBuildCommand::Run(const TBuildSelections& selections)
{
    if (running_)
        return false;
    running_ = true;
    cancelRequested_ = false;
    savedPath_.clear();
    buildFolder_.clear();

    TRunState state;
    state.ScanPath = ToCore(selections.ScanPath);
    for (const QString& path : selections.RequestPaths)
        state.RequestPaths.push_back(ToCore(path));
    state.TabIndex = selections.TabIndex;
    state_ = &state;

    bool saved = false;
    std::optional<QString> error;
    std::optional<TTempFolder> folder;
    try {
        // The XML layer first: its failure is reported before any validation message.
        auto root = NewFileList();
        // The operator's selections before anything of ours that may fail: a temporary
        // folder that cannot be made must not hide "Нет файла скана документа!".
        ValidateSelections(state.ScanPath, state.RequestPaths);

        // The temporary files live in a folder of their own, so that two commands (or two
        // programs) never meet, and the clean-up can remove everything at once.
        folder.emplace("zpack-build-");
        buildFolder_ = ToQt(folder->Path());
        state.Paths = MakePackagePaths(folder->Path());
        EnterBusyState(state);
        // The worker assembles the package too: the scan is read there, once, while it is
        // packed, and the window keeps answering from the first moment.
        state.Manifest = std::move(root);
        BuildArchive(state);
        state.Manifest.reset();
        // An archive known to be incomplete or missing is not offered for saving.
        if (archiveErrorText_.isEmpty())
            saved = SavePackage(state);
    } catch (const EAbort&) {
        // A silent end: nothing to show.
    } catch (const std::exception& e) {
        error = ToQt(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }

    // The clean-up, on every way out.
    state.Entries.clear();
    state.Worker.reset();
    if (!state.Paths.ManifestPath.empty()) {
        DeleteFile(state.Paths.ManifestPath);
        DeleteFile(state.Paths.ArchivePath);
    }
    folder.reset();
    busy_ = false;
    if (state.CommandsDisabled)
        ui_.EnableCommands();
    state_ = nullptr;
    if (error)
        ui_.ShowError(*error);

    running_ = false;
    emit Finished(saved);
    return saved;
}

void TBuildCommand::EnterBusyState(TRunState& state)
{
    busy_ = true;
    archiveErrorText_.clear();
    ui_.DisableCommands();
    state.CommandsDisabled = true;
}

void TBuildCommand::BuildArchive(TRunState& state)
{
    // The exit action of the build, on every way out: the commands come back before the
    // save dialog.
    const auto leave = [this, &state] {
        ui_.SetBusyIndicator(false);
        ui_.EnableCommands();
        state.CommandsDisabled = false;
    };
    try {
        ui_.SetBusyIndicator(true);
        state.Worker = std::make_unique<TZipThread>(*this);
        state.Worker->Manifest = state.Manifest.get();
        state.Worker->ScanPath = state.ScanPath;
        state.Worker->RequestPaths = state.RequestPaths;
        state.Worker->TabIndex = state.TabIndex;
        state.Worker->ManifestPath = state.Paths.ManifestPath;
        state.Worker->ListFiles = &state.Entries;
        state.Worker->ZipNameFile = state.Paths.ArchivePath;
        state.Worker->OnArchiveBuilt = OnArchiveBuilt;
        state.Worker->CancelRequested = &cancelRequested_;
        state.Worker->DeflateThreads = deflateThreads_;
        if (ui_.WantsProgress()) {
            state.Worker->OnProgress = [this](const std::string& name, int itemPercent, int totalPercent) {
                ui_.ItemProgress(ToQt(name), itemPercent, totalPercent);
            };
        }
        if (!state.Worker->Start()) {
            // No thread, so no word will ever come from it: the archive was never built.
            SignalArchiveError();
            SignalDone();
        }
        WaitForWorker();
        // SignalDone was the worker's last call to this thread: all it has left is to return.
        state.Worker->wait();
        // An abort the operator asked for is no failure to report, whatever the worker said.
        if (cancelRequested_)
            throw EAbort();
        // A package that could not be assembled ends the command with that error.
        if (state.Worker->Failure)
            std::rethrow_exception(state.Worker->Failure);
        if (!archiveErrorText_.isEmpty())
            ui_.ShowMessage(archiveErrorText_);
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

void TBuildCommand::WaitForWorker()
{
    QEventLoop loop;
    waitLoop_ = &loop;
    while (!state_->WorkerDone) {
        // While the application quits, exec() returns at once; then wait for events
        // directly, so that the worker's calls still run and the build is not cut short.
        if (loop.exec() < 0)
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    waitLoop_ = nullptr;
}

bool TBuildCommand::SavePackage(TRunState& state)
{
    TSaveDialogSettings settings;
    settings.ProposedName = ToQt(DefaultPackageName());
    const QString answer = ui_.AskSavePath(settings);
    if (answer.isEmpty())
        return false;
    const std::string chosen = WithPackageExtension(ToCore(answer));
    // The inputs were read, but the operator's own file would be gone for a package.
    const auto isInput = [&chosen](const std::string& input) { return SameFile(chosen, input); };
    if (isInput(state.ScanPath) || std::any_of(state.RequestPaths.begin(), state.RequestPaths.end(), isInput))
        throw EPackageError(kSaveOverInput + ("\"" + chosen + "\"!"));
    CopyPackage(state, chosen);
    savedPath_ = ToQt(chosen);
    return true;
}

void TBuildCommand::CopyPackage(TRunState& state, const std::string& chosenPath)
{
    // A big package takes seconds to copy and flush: the window shows it as it shows the
    // archive build, and Escape or closing ask the same question.
    const auto leave = [this, &state] {
        ui_.SetBusyIndicator(false);
        ui_.EnableCommands();
        state.CommandsDisabled = false;
    };
    ui_.DisableCommands();
    state.CommandsDisabled = true;
    std::exception_ptr failure;
    bool stopped = false;
    try {
        ui_.SetBusyIndicator(true);
        std::unique_ptr<TAtomicFile> target;
        failure = RunOffThread([&] {
            TFileStream source(state.Paths.ArchivePath, TFileStream::TMode::fmOpenRead);
            auto file = std::make_unique<TAtomicFile>(chosenPath);
            file->CopyFromFile(source, source.Size(), [this](std::int64_t) {
                if (cancelRequested_)
                    throw EAbort();
            });
            file->Flush();
            target = std::move(file);
        });
        // Decided here, once a question the operator was asked meanwhile has been answered:
        // the copy stops, or goes on with the commit, which a flushed file makes short.
        stopped = cancelRequested_;
        const std::exception_ptr ended = RunOffThread([&target, &state, stopped] {
            // Freeing a big file takes the file system a while: the temporary archive, needed
            // no more, and a copy that is discarded go here rather than in the clean-up.
            const std::unique_ptr<TAtomicFile> file = std::move(target);
            DeleteFile(state.Paths.ArchivePath);
            if (file && !stopped)
                file->Commit();
        });
        if (!failure)
            failure = ended;
    } catch (...) {
        leave();
        throw;
    }
    leave();
    if (stopped)
        throw EAbort();
    RevealQuietly(ui_, ToQt(chosenPath));
    if (failure)
        std::rethrow_exception(failure);
}

std::exception_ptr TBuildCommand::RunOffThread(const std::function<void()>& job)
{
    std::exception_ptr failure;
    const auto body = [&job, &failure] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    state_->WorkerDone = false;
    std::optional<std::jthread> thread;
    try {
        if (OnStartSaveThread)
            OnStartSaveThread();
        thread.emplace([this, &body] {
            body();
            // Posted, not waited for: the thread's last act.
            QMetaObject::invokeMethod(this, &TBuildCommand::EndWait, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // The job still runs, on this thread, as it did before it had one of its own.
        body();
        return failure;
    }
    WaitForWorker();
    thread->join();
    return failure;
}

void TBuildCommand::SignalArchiveError()
{
    archiveErrorText_ = QString::fromUtf8(kArchiveError);
}

void TBuildCommand::SignalDone()
{
    busy_ = false;
    EndWait();
}

void TBuildCommand::EndWait()
{
    // The wait goes on the worker's word, not on the busy flag, which the window may lower.
    if (state_ != nullptr)
        state_->WorkerDone = true;
    if (waitLoop_ != nullptr)
        waitLoop_->quit();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace zpack
