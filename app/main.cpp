#include "TApplication.h"
#include "UfrmAbout.h"
#include "UfrmMain.h"

int main(int argc, char *argv[])
{
    TApplication Application(argc, argv);
    // Created first, the main window is the one whose closing ends the program.
    TFormMain FormMain(QCoreApplication::applicationDirPath());
    TfrmAbout frmAbout;
    FormMain.frmAbout = &frmAbout;
    FormMain.show();
    return Application.exec();
}
