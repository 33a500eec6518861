// Links planted at every path the maintenance program's run touches in the agency folder: the
// copy of the data folder, then every task (recall of deleted rows, removal of duplicate quote
// rows, header repair, pack and reindex). tests/support/LinkSweep.h judges what the run did.
#include <gtest/gtest.h>

#include "maintenance/GostrelTasks.h"
#include "maintenance/tests/GostrelTree.h"
#include "platform/MessageService.h"
#include "tests/TempFolder.h"
#include "tests/support/LinkSweep.h"

using namespace gostrel;

namespace {

class TSweepView : public IGostrelView {
public:
    explicit TSweepView(std::string Folder) : FFolder(std::move(Folder)) {}
    void SetLabel(const std::string& Text) override { FStatus = Text; }
    std::string Status() const override { return FStatus; }
    void SetRunEnabled(bool) override {}
    void ProcessMessages() override {}
    bool SelectBackupFolder(const std::string&, std::string& Folder) override {
        Folder = FFolder;
        return true;
    }

private:
    std::string FFolder, FStatus;
};

TEST(GostrelLinkSweep, BackupAndEveryTask) {
    TRecordingMessageService messages;
    SetMessageService(&messages);
    InstallRollingBackup();
    TGostrelTree tree;
    tree.AddQuote(1, "deleted one", true);
    tree.AddQuote(2, "two");
    tree.AddQuote(2, "two again");
    tree.AddClient(1, "Baker", "notes of the client");
    tree.AddAttachment(1, 1, true);

    TTestTempFolder outside{"victim-"};
    linksweep::TLinkSweep sweep(outside.Path(), tree.App);
    linksweep::TLinkFlow flow;
    flow.Name = "maintenance";
    flow.Root = tree.App;
    // The program's own folder: the libraries beside it are the installation's.
    flow.Skip = {"libDremmet.so", "libHollimer.so"};
    flow.MaxKinds = 14;
    flow.Work = [&] {
        // Yes to going on and to the copy, into the agency's backup folder; then every task.
        messages.answers.assign(8, true);
        TSweepView view(tree.App + "Backup");
        TGostrel g(view);
        g.Run({true, true, true});
        return g.LogText().find(Successful) != std::string::npos ? 0 : 1;
    };
    sweep.Run(flow);

    TTessarinApp::SetRollBackupRoutine(nullptr);
    SetMessageService(nullptr);
}

}  // namespace
