#include "package/BuildCommand.h"

#include "package/PackageAssembly.h"
#include "package/PackageNames.h"
#include "package/ZipThread.h"
#include "platform/AtomicFile.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/ShowFileInFolder.h"
#include "platform/TempFolder.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

namespace zpack {

namespace {

// Shows the chosen path once the save has ended, whether it succeeded or not.
void RevealQuietly(IBuildUi& ui, const std::string& path)
{
    try {
        ui.RevealFile(path);
    } catch (...) {
        // A file browser that cannot be reached changes nothing about the saved package.
    }
}

// The inputs were read, but the operator's own file would be gone for a package.
void CheckNotOverAnInput(const std::string& chosen, const std::string& scanPath,
                         const std::vector<std::string>& requestPaths)
{
    const auto isInput = [&chosen](const std::string& input) { return SameFile(chosen, input); };
    if (isInput(scanPath) || std::any_of(requestPaths.begin(), requestPaths.end(), isInput))
        throw EPackageError(kSaveOverInput + ("\"" + chosen + "\"!"));
}

} // namespace

void IBuildUi::WaitForWorker(TWorkerEnd& end)
{
    end.Wait();
}

void IBuildUi::ItemProgress(const std::string&, int, int)
{
}

void IBuildUi::RevealFile(const std::string& path)
{
    ShowFileInFolder(path);
}

// Everything one Run holds; members are released in reverse order.
struct TBuildCommand::TRunState {
    TBuildSelections Selections;
    std::string OutputPath; // the known destination, with its extension
    TPackagePaths Paths;
    TArchiveEntryList Entries;
    std::shared_ptr<IXMLFiles> Manifest;
    bool CommandsDisabled = false;
};

TBuildCommand::TBuildCommand(IBuildUi& ui) : ui_(ui)
{
}

TBuildCommand::~TBuildCommand() = default;

template <typename Job>
auto TBuildCommand::OnWorker(Job&& job)
{
    return RunOnWorkerThread(std::forward<Job>(job), cancel_.get_token(),
                             [this](TWorkerEnd& end) { ui_.WaitForWorker(end); });
}

bool TBuildCommand::Run(const TBuildSelections& selections)
{
    if (running_)
        return false;
    running_ = true;
    cancel_ = std::stop_source();
    savedPath_.clear();
    buildFolder_.clear();
    changedFile_.clear();

    TRunState state;
    state.Selections = selections;

    bool saved = false;
    std::optional<std::string> error;
    std::optional<TTempFolder> folder;
    try {
        // The XML layer first: its failure is reported before any validation message.
        state.Manifest = NewFileList();
        // The operator's selections before anything of ours that may fail: a temporary
        // folder that cannot be made must not hide "Нет файла скана документа!".
        ValidateSelections(selections.ScanPath, selections.RequestPaths);
        if (!selections.OutputPath.empty()) {
            state.OutputPath = WithPackageExtension(selections.OutputPath);
            CheckNotOverAnInput(state.OutputPath, selections.ScanPath, selections.RequestPaths);
        }

        // The temporary files live in a folder of their own, so that two commands (or two
        // programs) never meet, and the clean-up can remove everything at once.
        folder.emplace("zpack-build-");
        buildFolder_ = folder->Path();
        state.Paths = MakePackagePaths(folder->Path());
        EnterBusyState(state);
        BuildArchive(state);
        if (!state.OutputPath.empty()) {
            saved = !savedPath_.empty();
        } else if (archiveErrorText_.empty()) {
            // An archive known to be incomplete or missing is not offered for saving.
            saved = SavePackage(state);
        }
    } catch (const EAbort&) {
        // A silent end: nothing to show.
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }

    // The clean-up, on every way out.
    state.Entries.clear();
    if (!state.Paths.ManifestPath.empty()) {
        DeleteFile(state.Paths.ManifestPath);
        DeleteFile(state.Paths.ArchivePath);
    }
    folder.reset();
    busy_ = false;
    if (state.CommandsDisabled)
        ui_.EnableCommands();
    if (error)
        ui_.ShowError(*error);

    running_ = false;
    if (OnFinished)
        OnFinished(saved);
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
        TZipThread worker;
        worker.Manifest = state.Manifest.get();
        worker.ScanPath = state.Selections.ScanPath;
        worker.RequestPaths = state.Selections.RequestPaths;
        worker.TabIndex = state.Selections.TabIndex;
        worker.ManifestPath = state.Paths.ManifestPath;
        worker.ListFiles = &state.Entries;
        worker.ZipNameFile = state.Paths.ArchivePath;
        worker.PackagePath = state.OutputPath;
        worker.OnArchiveBuilt = OnArchiveBuilt;
        worker.DeflateThreads = deflateThreads_;
        if (ui_.WantsProgress()) {
            worker.OnProgress = [this](const std::string& name, int itemPercent, int totalPercent) {
                ui_.ItemProgress(name, itemPercent, totalPercent);
            };
        }
        TArchiveBuild built;
        // The worker's own errors (the package could not be assembled) end the command.
        try {
            built = OnWorker([&worker](std::stop_token stop) { return worker.Execute(stop); });
        } catch (const std::system_error&) {
            // No thread, so nothing was built: never a build on this thread, which would keep
            // the window from answering for as long as it takes.
        }
        busy_ = false;
        state.Manifest.reset();
        if (built.Committed)
            savedPath_ = state.OutputPath;
        // An abort the operator asked for is no failure to report, unless the package was in
        // place by then.
        if (CancelRequested() && !built.Committed)
            throw EAbort();
        if (!built.Good) {
            archiveErrorText_ = kArchiveError;
            changedFile_ = built.ChangedFile;
            ui_.ShowMessage(archiveErrorText_);
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    if (!savedPath_.empty())
        RevealQuietly(ui_, savedPath_);
}

bool TBuildCommand::SavePackage(TRunState& state)
{
    TSaveDialogSettings settings;
    settings.ProposedName = DefaultPackageName();
    const std::string answer = ui_.AskSavePath(settings);
    if (answer.empty())
        return false;
    const std::string chosen = WithPackageExtension(answer);
    CheckNotOverAnInput(chosen, state.Selections.ScanPath, state.Selections.RequestPaths);
    SaveToChosenPath(state, chosen);
    savedPath_ = chosen;
    return true;
}

void TBuildCommand::SaveToChosenPath(TRunState& state, const std::string& chosenPath)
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
        const std::string& archive = state.Paths.ArchivePath;
        // On one file system the archive itself is renamed into place: nothing to copy.
        const bool move = SameFileSystem(archive, ExtractFilePath(chosenPath));
        std::unique_ptr<TAtomicFile> target;
        try {
            OnWorker([&](std::stop_token stop) {
                TFileStream source(archive, TFileStream::TMode::fmOpenRead);
                if (move) {
                    // What the writer left unflushed reaches the disk before the rename.
                    try {
                        source.FlushToDisk();
                    } catch (const EOSError&) {
                        throw EWriteError(kStreamWriteError);
                    }
                    return;
                }
                auto file = std::make_unique<TAtomicFile>(chosenPath);
                file->CopyFromFile(source, source.Size(), [&stop](std::int64_t) {
                    if (stop.stop_requested())
                        throw EAbort();
                });
                file->Flush();
                target = std::move(file);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        // Decided here, once a question the operator was asked meanwhile has been answered:
        // the save stops, or goes on with the commit, which a flushed file makes short.
        stopped = CancelRequested();
        try {
            OnWorker([&](std::stop_token) {
                // Freeing a big file takes the file system a while: the temporary archive, needed
                // no more, and a copy that is discarded go here rather than in the clean-up.
                const std::unique_ptr<TAtomicFile> file = std::move(target);
                if (stopped || failure) {
                    DeleteFile(archive);
                    return;
                }
                if (file) {
                    DeleteFile(archive);
                    file->Commit();
                    return;
                }
                if (const int code = MoveFileReplacing(archive, chosenPath); code != 0)
                    throw FileCreateError(chosenPath, code);
            });
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    if (stopped)
        throw EAbort();
    RevealQuietly(ui_, chosenPath);
    if (failure)
        std::rethrow_exception(failure);
}

std::string ErrorBoxText(const std::string& message)
{
    // The last byte of a character beyond ASCII is 0x80 or more: it sorts after "." as the
    // character does.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

} // namespace zpack
