#include "TApplication.h"
#include "UfrmAbout.h"
#include "UfrmMain.h"
#include "WorkFolder.h"

int main(int argc, char *argv[])
{
    TApplication Application(argc, argv);
    std::unique_ptr<TWorkFolder> WorkFolder;
    ReportErrors([&] { WorkFolder = std::make_unique<TWorkFolder>(); });
    if (!WorkFolder)
        return 1;
    // Created first, the main window is the one whose closing ends the program.
    TFormMain FormMain(WorkFolder->Path());
    TfrmAbout frmAbout;
    FormMain.frmAbout = &frmAbout;
    FormMain.show();
    ReportErrors([&] { FormMain.OpenFromCommandLine(Application.arguments()); });
    return Application.exec();
}
